// A run among others: two runs at once, a client that takes the closing year's single
// session, and a server that stops answering.
#include "small_company.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace reliability {
namespace {

const QString kData = QStringLiteral(
    "C:\\Program Files\\Microsoft SQL Server\\MSSQL16.SQLEXPRESS\\MSSQL\\DATA\\");

QString company_of_slot_1(const test_support::Standin& server, const QString& database) {
    return test_support::query_rows(
               server, database,
               QStringLiteral("SELECT Ragione_Sociale1 FROM AZIENDE WHERE ID_Azienda = "
                              "'Azienda_1'"))
        .value(0);
}

TEST(RunSafety, TwoRunsAtOnceOnACompanyAndItsCopyEachGetTheirOwnDataOrRefuse) {
    test_support::Standin server;
    CompanyData acme_data;
    acme_data.slot_name = QStringLiteral("Acme Spa");
    load_company(server, QStringLiteral("ACME"), acme_data);
    // GAMMA made from ACME's database, as companies made from a template are.
    QTemporaryDir seed;
    const QString seed_file = seed.filePath(QStringLiteral("seed.bak"));
    const QString acme = closing_name(QStringLiteral("ACME"));
    const QString gamma = closing_name(QStringLiteral("GAMMA"));
    server.run_script(
        QStringLiteral("BACKUP DATABASE [%1] TO DISK = N'%2' WITH INIT").arg(acme, seed_file));
    server.run_script(QStringLiteral("RESTORE DATABASE [%1] FROM DISK = N'%2' WITH MOVE N'%3' TO "
                                     "N'%4%1', MOVE N'%3_log' TO N'%4%1_log.ldf'")
                          .arg(gamma, seed_file, acme, kData));
    server.run_script(QStringLiteral("UPDATE AZIENDE SET Ragione_Sociale1 = N'Gamma Srl' WHERE "
                                     "ID_Azienda = 'Azienda_1'"),
                      gamma);
    const QString own_name[2] = {company_of_slot_1(server, acme),
                                 QStringLiteral("Gamma Srl")};

    Settings settings(server.password());
    QTemporaryDir temp; // one folder for both
    const QString folder = temp.path() + QLatin1Char('/');
    const QString companies[2] = {QStringLiteral("ACME"), QStringLiteral("GAMMA")};
    test_support::ProgramRun results[2];
    {
        std::thread first([&] {
            results[0] =
                test_support::run_batch(server, {companies[0], folder, settings.path(), {}});
        });
        std::thread second([&] {
            results[1] =
                test_support::run_batch(server, {companies[1], folder, settings.path(), {}});
        });
        first.join();
        second.join();
    }
    int completed = 0;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(companies[k].toStdString());
        ASSERT_TRUE(results[k].finished);
        if (results[k].exit_code == 0) {
            ++completed;
            EXPECT_EQ(company_of_slot_1(server, opening_name(companies[k])), own_name[k]);
        } else {
            EXPECT_TRUE(
                results[k].err.contains(QStringLiteral("Un'altra riapertura è in corso sul server")))
                << results[k].err.toStdString();
            EXPECT_FALSE(databases(server).contains(opening_name(companies[k])));
        }
    }
    EXPECT_GE(completed, 1);
}

TEST(RunSafety, AClientTakingTheSingleSessionIsEndedAndTheClosingYearGivenBack) {
    test_support::Standin server(
        test_support::StandinOptions{{}, {QStringLiteral("--take-single-user")}, {}});
    const QString company = QStringLiteral("SOLO");
    load_company(server, company);
    Settings settings(server.password());
    QTemporaryDir temp;
    const test_support::ProgramRun r = test_support::run_batch(
        server, {company, temp.path() + QLatin1Char('/'), settings.path(), {}});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(test_support::query_rows(
                  server, QStringLiteral("master"),
                  QStringLiteral("SELECT user_access_desc FROM sys.databases WHERE name = N'") +
                      closing_name(company) + QLatin1Char('\'')),
              QStringList{QStringLiteral("MULTI_USER")});
    EXPECT_EQ(
        test_support::query_rows(server, QStringLiteral("master"),
                                 QStringLiteral("SELECT session_id FROM sys.dm_exec_sessions WHERE "
                                                "program_name = N'Gestionale'")),
        QStringList())
        << "the session that took the closing year was ended";
}

// A closing year that a reopening left unfinished is refused, by a run and by a rehearsal,
// before anything changes: its name, the mark, what to do instead.
TEST(RunSafety, AClosingYearLeftUnfinishedIsRefusedBeforeAnythingChanges) {
    for (const bool rehearsal : {false, true}) {
        SCOPED_TRACE(rehearsal ? "a rehearsal" : "a run");
        test_support::Standin server;
        const QString company = QStringLiteral("MEZZO");
        load_company(server, company);
        const QString closing = closing_name(company);
        server.run_script(QStringLiteral("EXEC [%1].sys.sp_addextendedproperty @name = "
                                         "N'riapertura', @value = N'incompleta'")
                              .arg(closing));
        const QStringList before = databases(server);
        Settings settings(server.password());
        QTemporaryDir temp;
        test_support::BatchOptions options{
            company, temp.path() + QLatin1Char('/'), settings.path(), {}};
        if (rehearsal)
            options.more << QStringLiteral("--rehearsal");
        const test_support::ProgramRun r = test_support::run_batch(server, options);
        ASSERT_TRUE(r.finished);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("L'anno %1 di %2 non è stato completato da una "
                                                  "riapertura precedente (il database %3 è "
                                                  "segnato \"incompleta\")")
                                       .arg(test_support::closing_year_today())
                                       .arg(company, closing)))
            << r.err;
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("EXEC [%1].sys.sp_dropextendedproperty @name = N'riapertura'")
                .arg(closing)))
            << r.err;
        EXPECT_FALSE(r.err.contains(QStringLiteral("BACKUP"))) << r.err;
        EXPECT_EQ(databases(server), before);
        EXPECT_EQ(test_support::query_rows(server, QStringLiteral("master"),
                       QStringLiteral("SELECT is_read_only, user_access_desc FROM sys.databases "
                                      "WHERE name = N'%1'")
                           .arg(closing)),
                  QStringList{QStringLiteral("False|MULTI_USER")});
    }
}

// The server stops answering at a request of the per-company steps, or at the run's
// first login: the run ends within its time-outs and says so.
TEST(RunSafety, AStalledServerEndsTheRunWithinItsTimeOuts) {
    const struct {
        const char* what;
        const char* stall_after;
        bool steps_only; // the requests of the new year's sessions counted, none else
        const char* expected;
    } cases[] = {
        {"a statement of the steps", "3", true, "il server non ha risposto entro 3 secondi"},
        {"the run's first login", "3", false, "ERRORE GENERALE, contattare l'assistenza! il server 127.0.0.1 non ha risposto entro 15 "
         "secondi: nessun database è stato modificato"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::Standin seed;
        load_company(seed, QStringLiteral("STALL"));
        seed.stop();
        QStringList fault = {QStringLiteral("--stall-after-requests"),
                             QString::fromLatin1(c.stall_after)};
        if (c.steps_only)
            fault << QStringLiteral("--fault-database") << opening_name(QStringLiteral("STALL"));
        test_support::Standin server(
            test_support::StandinOptions{seed.password(), fault, seed.data_dir()});
        Settings settings(server.password(), QStringLiteral("sa"), "statement_timeout_s=3\nbackup_timeout_s=3\n");
        QTemporaryDir temp;
        test_support::BatchOptions options{
            QStringLiteral("STALL"), temp.path() + QLatin1Char('/'), settings.path(), {}};
        options.wait_limit_ms = 120000;
        QElapsedTimer clock;
        clock.start();
        const test_support::ProgramRun r = test_support::run_batch(server, options);
        const qint64 seconds = clock.elapsed() / 1000;
        ASSERT_TRUE(r.finished) << "the run waited for ever";
        EXPECT_NE(r.exit_code, 0);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.expected))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("ESEGUITA CORRETTAMENTE")));
        // A guard against an unbounded wait: a few time-outs of 3 s and of the 15 s login.
        EXPECT_LT(seconds, 75) << r.err.toStdString();
    }
}

// The server ends during the steps, after the closing year was made read-only: nothing can
// give it back, neither the run's own session nor a new one. The operator is told once, after
// the failure, what to run on the server, and why it could not be done.
TEST(RunSafety, WhatCannotBeGivenBackIsSaidOnceWithTheStatementToRun) {
    test_support::Standin server;
    const QString company = QStringLiteral("RESA");
    load_company(server, company);
    server.restart({QStringLiteral("--crash-after-requests"), QStringLiteral("45")});
    Settings settings(server.password());
    QTemporaryDir temp;
    const test_support::ProgramRun r = test_support::run_batch(
        server, {company, temp.path() + QLatin1Char('/'), settings.path(), {}});
    ASSERT_TRUE(r.finished) << "the run waited for ever";
    EXPECT_NE(r.exit_code, 0);
    const qsizetype failure = r.err.indexOf(QStringLiteral("ERRORE GENERALE"));
    const qsizetype attention = r.err.indexOf(QStringLiteral("ATTENZIONE: il database ") +
                                              closing_name(company) +
                                              QStringLiteral(" è rimasto in sola lettura"));
    ASSERT_GE(failure, 0) << r.err;
    ASSERT_GT(attention, failure) << r.err;
    EXPECT_EQ(r.err.count(QStringLiteral("ATTENZIONE")), 1) << r.err;
    EXPECT_TRUE(r.err.contains(QStringLiteral("SET READ_WRITE WITH ROLLBACK IMMEDIATE"))) << r.err;
    EXPECT_FALSE(r.err.contains(QStringLiteral("utente singolo"))) << r.err;
}

} // namespace
} // namespace reliability
