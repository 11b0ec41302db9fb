// A run among others: two runs at once, a client that takes the closing year's single
// session, and a server that stops answering.
#include "db/db.h"
#include "server/run_safety.h"
#include "small_company.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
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

// Two servers, one temporary folder: the backup file may be the other server's by the time
// this run restores it. Its header must show this run's set, this database, this server.
TEST(RunSafety, ABackupFileWrittenByAnotherServerIsRefused) {
    test_support::Standin here, there;
    for (const test_support::Standin* s : {&here, &there})
        load_company(*s, QStringLiteral("ACME"));
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("RIAPERTURA.bak"));
    const QString database = closing_name(QStringLiteral("ACME"));
    const QString set = QStringLiteral("riapertura 1234");
    const auto backup_on = [&](const test_support::Standin& s, const QString& name) {
        s.run_script(QStringLiteral("BACKUP DATABASE [%1] TO DISK = N'%2' WITH INIT, NAME = N'%3'")
                         .arg(database, path, name));
    };
    const auto check_on = [&](const test_support::Standin& s) {
        db::Connection master;
        master.open(s.odbc_connection_string());
        return server::check_backup(master, path, database, set);
    };
    backup_on(here, set);
    EXPECT_EQ(check_on(here), std::nullopt);
    const std::optional<QString> other_server = check_on(there);
    ASSERT_TRUE(other_server.has_value());
    const QString there_name = test_support::query_rows(there, QStringLiteral("master"),
                                                        QStringLiteral("SELECT @@SERVERNAME"))
                                   .value(0);
    const QString here_name = test_support::query_rows(here, QStringLiteral("master"),
                                                       QStringLiteral("SELECT @@SERVERNAME"))
                                  .value(0);
    EXPECT_NE(here_name, there_name);
    EXPECT_TRUE(other_server->contains(QStringLiteral("fatto sul server ") + here_name))
        << *other_server;
    // Another run's set of the same database on the same server.
    backup_on(there, QStringLiteral("riapertura 5678"));
    const std::optional<QString> other_run = check_on(there);
    ASSERT_TRUE(other_run.has_value());
    EXPECT_TRUE(other_run->contains(QStringLiteral("\"riapertura 5678\""))) << *other_run;
}

// The same with two whole runs, started together, a few times over: each new year is its
// own server's, or there is none and the run says why.
TEST(RunSafety, TwoServersSharingOneTemporaryFolderNeverRestoreEachOthersBackup) {
    test_support::Standin servers[2];
    const QString names[2] = {QStringLiteral("Server Uno"), QStringLiteral("Server Due")};
    for (int k = 0; k < 2; ++k) {
        CompanyData data;
        data.slot_name = names[k];
        load_company(servers[k], QStringLiteral("ACME"), data);
    }
    Settings settings[2] = {Settings(servers[0].password()), Settings(servers[1].password())};
    QTemporaryDir temp;
    const QString folder = temp.path() + QLatin1Char('/');
    const QString opening = opening_name(QStringLiteral("ACME"));
    int refused = 0;
    // The second run starts together with the first, then later and later into it.
    for (const int delay_ms : {0, 0, 40, 40, 150, 400}) {
        SCOPED_TRACE(delay_ms);
        test_support::ProgramRun results[2];
        std::thread first([&] {
            results[0] =
                test_support::run_batch(servers[0], {QStringLiteral("ACME"), folder, settings[0].path(), {}});
        });
        std::thread second([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            results[1] =
                test_support::run_batch(servers[1], {QStringLiteral("ACME"), folder, settings[1].path(), {}});
        });
        first.join();
        second.join();
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(results[k].finished);
            if (databases(servers[k]).contains(opening)) {
                EXPECT_EQ(company_of_slot_1(servers[k], opening), names[k]);
                servers[k].run_script(QStringLiteral("DROP DATABASE [%1]").arg(opening));
            } else {
                ++refused;
                EXPECT_NE(results[k].exit_code, 0);
                EXPECT_FALSE(results[k].err.contains(QString::fromLatin1(kCompletion)));
            }
        }
    }
    RecordProperty("refused", refused);
}

// A second run of a finished year, while another client holds a transaction open in the
// closing year: refused before anything changes (nothing read-only, no session ended), and
// the client's transaction still commits.
TEST(RunSafety, ASecondRunOfAFinishedYearLeavesAnotherClientsTransactionAlone) {
    test_support::Standin server;
    const QString company = QStringLiteral("DOPPIO");
    load_company(server, company);
    Settings settings(server.password());
    QTemporaryDir temp;
    const test_support::BatchOptions options{company, temp.path() + QLatin1Char('/'), settings.path(), {}};
    ASSERT_EQ(test_support::run_batch(server, options).exit_code, 0);

    db::Connection client;
    client.open(server.odbc_connection_string(closing_name(company)));
    client.execute(QStringLiteral("BEGIN TRANSACTION"));
    client.execute(QStringLiteral("UPDATE ANAG_ART SET Giacenza1 = 77"));
    const test_support::ProgramRun second = test_support::run_batch(server, options);
    ASSERT_TRUE(second.finished);
    EXPECT_NE(second.exit_code, 0);
    EXPECT_TRUE(second.err.contains(
        QStringLiteral("il database %1 esiste e la riapertura non viene ripetuta")
            .arg(opening_name(company))))
        << second.err;
    EXPECT_FALSE(second.err.contains(QStringLiteral("RESTORE DATABASE"))) << second.err;
    client.execute(QStringLiteral("COMMIT TRANSACTION"));
    EXPECT_EQ(test_support::query_rows(server, closing_name(company),
                                       QStringLiteral("SELECT DISTINCT Giacenza1 FROM ANAG_ART")),
              QStringList{QStringLiteral("77")});
}

// The server ends inside the restore's own request: with the files written beside their
// names, with them in place but the database not catalogued, with it catalogued before the
// mark that follows. No database ever has the new year's name; the next run redoes the year
// equal to a clean run's, or (files left in place without a database) refuses naming them.
TEST(RunSafety, TheServerEndingInsideTheRestoreLeavesNoNewYearAndTheNextRunRedoesIt) {
    const QString company = QStringLiteral("DENTRO");
    test_support::Standin seed;
    load_company(seed, company);
    seed.stop();
    test_support::Snapshot clean;
    {
        test_support::Standin server(
            test_support::StandinOptions{seed.password(), {}, seed.data_dir()});
        Settings settings(server.password());
        QTemporaryDir temp;
        ASSERT_EQ(test_support::run_batch(server, {company, temp.path() + QLatin1Char('/'), settings.path(), {}})
                      .exit_code,
                  0);
        clean = test_support::snapshot(server, opening_name(company), kRunTimes);
    }
    for (const char* phase : {"written", "installed", "catalogued"}) {
        SCOPED_TRACE(phase);
        test_support::Standin server(test_support::StandinOptions{
            seed.password(),
            {QStringLiteral("--crash-in-restore"), QString::fromLatin1(phase)},
            seed.data_dir()});
        Settings settings(server.password());
        QTemporaryDir temp;
        const test_support::BatchOptions options{company, temp.path() + QLatin1Char('/'), settings.path(), {}};
        const test_support::ProgramRun first = test_support::run_batch(server, options);
        ASSERT_TRUE(first.finished);
        EXPECT_NE(first.exit_code, 0);
        server.restart();
        EXPECT_FALSE(databases(server).contains(opening_name(company)));

        const test_support::ProgramRun second = test_support::run_batch(server, options);
        ASSERT_TRUE(second.finished);
        if (QLatin1String(phase) == QLatin1String("installed")) {
            EXPECT_NE(second.exit_code, 0);
            EXPECT_TRUE(second.err.contains(QStringLiteral("Sul server esistono già i file del "
                                                           "nuovo anno")))
                << second.err;
            EXPECT_FALSE(second.err.contains(QStringLiteral("BACKUP"))) << second.err;
            EXPECT_FALSE(databases(server).contains(opening_name(company)));
            continue;
        }
        EXPECT_EQ(second.exit_code, 0) << second.all();
        EXPECT_EQ(test_support::snapshot(server, opening_name(company), kRunTimes), clean);
        EXPECT_FALSE(databases(server).contains(working_name(company)));
    }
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
            fault << QStringLiteral("--fault-database") << working_name(QStringLiteral("STALL"));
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
