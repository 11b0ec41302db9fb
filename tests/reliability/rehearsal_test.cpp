// The rehearsal ("Prova") and the closing year kept read-only while the run reads it: the
// real program in batch mode, other clients on the closing year, runs killed halfway.
#include "db/db.h"
#include "small_company.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace reliability {
namespace {

// What a rehearsal must leave as it found it: the server's databases and backup devices, and
// the closing year's rows and state.
struct ServerState {
    QStringList databases;
    QStringList devices;
    test_support::Snapshot closing;
    QStringList closing_state; // user access | read-only
    bool operator==(const ServerState&) const = default;
};

void PrintTo(const ServerState& s, std::ostream* os) {
    *os << "databases:";
    PrintTo(s.databases, os);
    *os << "\ndevices:";
    PrintTo(s.devices, os);
    *os << "\nclosing year:";
    PrintTo(s.closing_state, os);
    PrintTo(s.closing, os);
}

QStringList closing_state(const test_support::Standin& server, const QString& company) {
    return test_support::access_state(server, closing_name(company));
}

ServerState server_state(const test_support::Standin& server, const QString& company) {
    QStringList devices = test_support::query_rows(
        server, QStringLiteral("master"),
        QStringLiteral("SELECT name, physical_name FROM sys.backup_devices"));
    devices.sort();
    return {databases(server), devices, test_support::snapshot(server, closing_name(company)),
            closing_state(server, company)};
}

const QStringList kGivenBack = {QStringLiteral("MULTI_USER|False")};

test_support::BatchOptions rehearsal(const QString& company, const QString& folder,
                                     const Settings& settings, const QString& working_dir = {}) {
    test_support::BatchOptions o{company, folder, settings.path(), working_dir};
    o.more = {QStringLiteral("--rehearsal")};
    return o;
}

// The native error numbers of a write to the closing year from another client; empty when it
// was taken.
std::vector<std::int32_t> write_refusal(const test_support::Standin& server,
                                        const QString& company) {
    db::Connection client;
    client.open(server.odbc_connection_string(closing_name(company)));
    try {
        client.execute(QStringLiteral("UPDATE ANAG_ART SET Giacenza1 = Giacenza1 + 1"));
    } catch (const db::Error& e) {
        std::vector<std::int32_t> out;
        for (const db::Diagnostic& d : e.records())
            out.push_back(d.native);
        return out;
    }
    return {};
}

TEST(Rehearsal, LeavesTheServerAndTheClosingYearAsTheyWereAndWritesItsReport) {
    for (const bool device_before : {false, true}) {
        SCOPED_TRACE(device_before ? "the backup device registered before" : "no device before");
        test_support::Standin server;
        const QString company = QStringLiteral("PROVA");
        load_company(server, company);
        Settings settings(server.password());
        QTemporaryDir temp;
        const QString folder = temp.path() + QLatin1Char('/');
        if (device_before)
            server.run_script(QStringLiteral("EXEC master.dbo.sp_addumpdevice @devtype = N'disk', "
                                             "@logicalname = N'%1RIAPERTURA.bak', @physicalname "
                                             "= N'%1RIAPERTURA.bak'")
                                  .arg(folder));
        QTemporaryDir work;
        ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("dati/tmp")));
        const ServerState before = server_state(server, company);

        const test_support::ProgramRun r =
            test_support::run_batch(server, rehearsal(company, folder, settings, work.path()));
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exit_code, 0) << r.all();
        EXPECT_TRUE(r.err.contains(QStringLiteral("PROVA DI APERTURA NUOVO ESERCIZIO ESEGUITA")))
            << r.err;
        EXPECT_FALSE(r.err.contains(QStringLiteral("ATTENZIONE"))) << r.err;
        EXPECT_TRUE(r.out.contains(QStringLiteral("Verifica superata"))) << r.out;
        const QString report = QStringLiteral("%1/dati/tmp/verifica_Riapertura_%2_%3_prova")
                                   .arg(work.path())
                                   .arg(test_support::closing_year_today() + 1)
                                   .arg(company);
        EXPECT_TRUE(QFile::exists(report + QStringLiteral(".pdf")));
        QFile html(report + QStringLiteral(".html"));
        ASSERT_TRUE(html.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(html.readAll()).contains(QStringLiteral("Prova di riapertura")));

        EXPECT_EQ(server_state(server, company), before);
        EXPECT_EQ(before.closing_state, kGivenBack);
    }
}

// Another client is in the closing year with a transaction open: the rehearsal runs beside
// it, and the client's session and work are its own afterwards.
TEST(Rehearsal, RunsBesideAClientOfTheClosingYearAndLeavesItsSessionAlone) {
    test_support::Standin server;
    const QString company = QStringLiteral("UFFICIO");
    load_company(server, company);
    Settings settings(server.password());
    QTemporaryDir temp;
    db::Connection client;
    client.open(server.odbc_connection_string(closing_name(company)));
    const auto spid = [&] {
        db::RecordSet r = client.query(QStringLiteral("SELECT @@SPID AS spid"));
        return std::get<std::int64_t>(r.field(0));
    };
    const std::int64_t session = spid();
    client.begin();
    client.execute(
        QStringLiteral("UPDATE ANAG_ART SET DescrArt = N'in modifica' WHERE CodArt = N'TUBO-1'"));

    const test_support::ProgramRun r = test_support::run_batch(
        server, rehearsal(company, temp.path() + QLatin1Char('/'), settings));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 0) << r.all();
    EXPECT_FALSE(r.err.contains(QStringLiteral("saranno scollegati"))) << r.err;

    EXPECT_EQ(spid(), session) << "the client kept its session";
    client.commit();
    EXPECT_EQ(test_support::query_rows(
                  server, closing_name(company),
                  QStringLiteral("SELECT DescrArt FROM ANAG_ART WHERE CodArt = N'TUBO-1'")),
              QStringList{QStringLiteral("in modifica")});
    EXPECT_FALSE(databases(server).contains(opening_name(company)));
    EXPECT_EQ(closing_state(server, company), kGivenBack);
}

// A rehearsal killed halfway leaves its own database behind, under a name no real run
// uses: the next rehearsal replaces it, and the real opening runs as if it had never been.
TEST(Rehearsal, KilledHalfwayLeavesNothingARealRunMistakes) {
    test_support::Standin server;
    const QString company = QStringLiteral("TAGLIO");
    load_company(server, company);
    Settings settings(server.password());
    QTemporaryDir temp;
    const QString folder = temp.path() + QLatin1Char('/');
    const ServerState before = server_state(server, company);

    test_support::BatchOptions killed = rehearsal(company, folder, settings);
    killed.kill_at = QStringLiteral("sto creando i movimenti contabili");
    ASSERT_TRUE(test_support::run_batch(server, killed).finished) << "killed where meant";
    const QString leftover = opening_name(company) + QStringLiteral("_prova");
    EXPECT_TRUE(databases(server).contains(leftover));
    EXPECT_FALSE(databases(server).contains(opening_name(company)));
    EXPECT_EQ(test_support::snapshot(server, closing_name(company)), before.closing);
    EXPECT_EQ(closing_state(server, company), kGivenBack) << "a rehearsal changes no access";

    const test_support::ProgramRun again =
        test_support::run_batch(server, rehearsal(company, folder, settings));
    EXPECT_EQ(again.exit_code, 0) << again.all();
    const ServerState after = server_state(server, company);
    EXPECT_EQ(after.databases, before.databases) << "the leftover was replaced, then dropped";
    EXPECT_EQ(after.closing, before.closing);

    const test_support::ProgramRun real =
        test_support::run_batch(server, {company, folder, settings.path(), {}});
    EXPECT_EQ(real.exit_code, 0) << real.all();
    EXPECT_TRUE(real.err.contains(QString::fromUtf8(kCompletion))) << real.err;
    EXPECT_FALSE(databases(server).contains(leftover));
}

// The closing year is read-only from before its backup until the run ends, so that what the
// steps read is what the new year was restored from. A run killed while it reads leaves it
// read-only: others are refused their writes (3906), and the next run, asked, gives it back.
TEST(ClosingYearReadOnly, ARunKilledDuringTheReadsLeavesItForTheNextRunToGiveBack) {
    test_support::Standin server;
    const QString company = QStringLiteral("FERMO");
    load_company(server, company);
    Settings settings(server.password());
    QTemporaryDir temp;
    const QString folder = temp.path() + QLatin1Char('/');
    const test_support::Snapshot closing = test_support::snapshot(server, closing_name(company));

    test_support::BatchOptions killed{company, folder, settings.path(), {}};
    killed.kill_at = QStringLiteral("sto creando i movimenti contabili");
    ASSERT_TRUE(test_support::run_batch(server, killed).finished) << "killed where meant";
    EXPECT_EQ(closing_state(server, company), QStringList{QStringLiteral("MULTI_USER|True")})
        << "others may read it";
    EXPECT_EQ(write_refusal(server, company), std::vector<std::int32_t>{3906});

    const test_support::ProgramRun next =
        test_support::run_batch(server, {company, folder, settings.path(), {}});
    EXPECT_EQ(next.exit_code, 0) << next.all();
    EXPECT_TRUE(next.err.contains(QStringLiteral("è in sola lettura"))) << next.err;
    EXPECT_TRUE(next.err.contains(QString::fromUtf8(kCompletion))) << next.err;
    EXPECT_EQ(closing_state(server, company), kGivenBack);
    EXPECT_EQ(write_refusal(server, company), std::vector<std::int32_t>{});
    // The write just made aside, the closing year is as it was.
    server.run_script(QStringLiteral("UPDATE ANAG_ART SET Giacenza1 = Giacenza1 - 1"),
                      closing_name(company));
    EXPECT_EQ(test_support::snapshot(server, closing_name(company)), closing);
}

} // namespace
} // namespace reliability
