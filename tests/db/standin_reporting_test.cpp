// A statement that reports its progress and takes its time (a backup WITH STATS, the stand-in
// pausing after each percentage; FreeTDS runs it on the worker thread): the caller's waiting()
// keeps running, every message arrives, and meanwhile the connection is the caller's to close
// but not to use.
#include "tests/db/standin_fixture.h"

#include <QDir>
#include <stdexcept>

namespace {

constexpr std::int32_t kPercentProcessed = 3211;

class Reporting : public StandinSuite {
protected:
    static void SetUpTestSuite() {
        test_support::StandinOptions options;
        options.extra_arguments = {QStringLiteral("--stats-pause-ms"), QStringLiteral("40")};
        server = std::make_unique<test_support::Standin>(options);
        server->run_script(QStringLiteral("CREATE DATABASE Reporting"));
        server->run_script(QStringLiteral("CREATE TABLE T (n int)\nGO\nINSERT INTO T VALUES (1)"),
                           QStringLiteral("Reporting"));
    }

    static QString backup_statement() {
        return QStringLiteral("BACKUP DATABASE Reporting TO DISK = N'%1' WITH INIT, STATS = 10")
            .arg(QDir(server->data_dir()).filePath(QStringLiteral("reporting.bak")));
    }

    // Runs the backup, waiting() doing `at_wait` at its first call; returns how many times
    // waiting() ran.
    int backup(db::Connection& c, const std::function<void()>& at_wait,
               std::vector<int>* percents = nullptr) {
        int waits = 0;
        c.execute_reporting(
            backup_statement(),
            [&](const db::Diagnostic& d) {
                if (percents && d.native == kPercentProcessed)
                    percents->push_back(d.message.section(QLatin1Char(' '), 0, 0).toInt());
            },
            [&] {
                if (++waits == 1 && at_wait)
                    at_wait();
            });
        return waits;
    }
};

TEST_F(Reporting, WaitingRunsUntilTheStatementEndsAndEveryPercentageArrives) {
    db::Connection c = connect();
    std::vector<int> percents;
    // Ten pauses of 40 ms: waiting() runs every 30 ms or so meanwhile.
    EXPECT_GE(backup(c, nullptr, &percents), 5);
    EXPECT_EQ(percents, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    db::RecordSet rs = c.query(QStringLiteral("SELECT 1 AS one"));
    EXPECT_EQ(std::get<std::int64_t>(rs.field(QStringLiteral("one"))), 1);
}

TEST_F(Reporting, AnotherCommandFromWaitingIsRefusedAndTheStatementGoesOn) {
    db::Connection c = connect();
    const std::function<void()> commands[] = {
        [&] { c.execute(QStringLiteral("SELECT 1")); },
        [&] { c.query(QStringLiteral("SELECT 1")); },
        [&] { c.begin(); },
        [&] { c.tables(); },
    };
    for (const auto& command : commands) {
        QString refusal;
        std::vector<int> percents;
        backup(
            c,
            [&] {
                try {
                    command();
                } catch (const db::Error& e) {
                    refusal = e.records().empty() ? QString() : e.records().front().sqlstate;
                }
            },
            &percents);
        EXPECT_EQ(refusal, QStringLiteral("HY010"));
        EXPECT_EQ(percents.size(), 10u);
        EXPECT_FALSE(c.in_transaction());
    }
    EXPECT_NO_THROW(c.execute(QStringLiteral("SELECT 1")));
}

TEST_F(Reporting, ACloseFromWaitingCancelsTheStatementAndClosesOnceItHasStopped) {
    db::Connection c = connect();
    EXPECT_THROW(backup(c, [&] { c.close(); }), db::Error);
    EXPECT_FALSE(c.is_open());
    c.open(server->odbc_connection_string()); // and it opens again
    EXPECT_NO_THROW(c.execute(QStringLiteral("SELECT 1")));
}

TEST_F(Reporting, AFailureOfWaitingLeavesOnlyOnceTheStatementHasStopped) {
    db::Connection c = connect();
    EXPECT_THROW(backup(c, [] { throw std::runtime_error("the window went"); }),
                 std::runtime_error);
    // The statement was cancelled and its thread joined: the connection is free again.
    EXPECT_TRUE(c.is_open());
    EXPECT_NO_THROW(c.execute(QStringLiteral("SELECT 1")));
}

} // namespace
