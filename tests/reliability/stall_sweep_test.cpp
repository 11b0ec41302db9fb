// The server stops answering at every request of the new year's sessions in turn: a
// statement, a transaction's begin or its commit, a batched write. Whatever the request,
// the run ends within its time-outs with the message that names the step and the
// database, the year keeps its mark, and the run says what to run on the server to give
// the closing year back when it cannot.
#include "small_company.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace reliability {
namespace {

const QString kCompany = QStringLiteral("STALLO");
constexpr int kTimeout = 2; // [run] statement_timeout_s
// The sweep in shards that ctest runs side by side, shard k taking N = k+1, k+1+kShards,
// ...; within a shard, cases run side by side too, each with a stand-in of its own: they
// spend their time waiting.
constexpr int kShards = 4;
constexpr int kCasesAtOnce = 5;

struct Case {
    bool struck = false; // the stall came before the run's end
    bool finished = false;
    int exit_code = -1;
    qint64 seconds = 0;
    QString err;
    QString listed; // --list on the server started again without the stall
};

Case run_stalled_at(const test_support::Standin& seed, int n) {
    Case c;
    test_support::Standin server(
        test_support::StandinOptions{seed.password(),
                                     {QStringLiteral("--stall-after-requests"), QString::number(n),
                                      QStringLiteral("--fault-database"), opening_name(kCompany)},
                                     seed.data_dir()});
    // The backup and the restore come before any request of the new year's sessions: their
    // own time-out only guards them against a loaded machine.
    Settings settings(server.password(), QStringLiteral("sa"),
                      QByteArrayLiteral("statement_timeout_s=") + QByteArray::number(kTimeout) +
                          QByteArrayLiteral("\nbackup_timeout_s=60\n"));
    QTemporaryDir temp;
    test_support::BatchOptions options{
        kCompany, temp.path() + QLatin1Char('/'), settings.path(), {}};
    options.wait_limit_ms = 150000;
    QElapsedTimer clock;
    clock.start();
    const test_support::ProgramRun r = test_support::run_batch(server, options);
    c.seconds = clock.elapsed() / 1000;
    c.finished = r.finished;
    c.exit_code = r.exit_code;
    c.err = r.err;
    c.struck = server.output().contains(QStringLiteral("stalled after"));
    if (c.struck) {
        server.restart();
        test_support::BatchOptions list{kCompany, options.temp_folder, settings.path(), {}};
        list.list = true;
        c.listed = test_support::run_batch(server, list).out;
    }
    return c;
}

class StallSweep : public ::testing::TestWithParam<int> {};

TEST_P(StallSweep, EveryRequestOfTheNewYearsSessionsEndsTheRunWithinItsTimeOuts) {
    const int shard = GetParam();
    test_support::Standin seed;
    load_company(seed, kCompany);
    seed.stop();

    // N walks the shard's share of 1, 2, ... until a run no longer reaches its N-th request
    // and completes: the requests of one run come in the same order every time.
    constexpr int kUnknown = 1 << 20;
    std::atomic<int> next{0};
    std::atomic<int> end{kUnknown}; // the first N the run does not reach
    std::mutex mutex;
    std::map<int, Case> cases;
    std::vector<std::thread> workers;
    for (int w = 0; w < kCasesAtOnce; ++w)
        workers.emplace_back([&] {
            for (int n = shard + 1 + kShards * next++; n < end.load();
                 n = shard + 1 + kShards * next++) {
                Case c = run_stalled_at(seed, n);
                const std::lock_guard<std::mutex> lock(mutex);
                if (!c.struck && n < end)
                    end = n;
                cases.emplace(n, std::move(c));
            }
        });
    for (std::thread& t : workers)
        t.join();

    ASSERT_LT(end.load(), kUnknown);
    // 55 requests today: the first recomputation, the archives, the opening stock and the
    // accounting copy, each in its transaction, and the companies' rows.
    EXPECT_GT(end.load(), 40) << "a run makes more requests than that on its new year";
    const Case& clean = cases.at(end);
    EXPECT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_TRUE(clean.err.contains(QString::fromUtf8(kCompletion))) << clean.err;

    const QString opening = opening_name(kCompany);
    const QString marked = kCompany + QStringLiteral(", ") +
                           QString::number(test_support::closing_year_today() + 1) +
                           QStringLiteral(" (incompleta)\n");
    const QRegularExpression step(QStringLiteral("durante (.*): controllare"));
    for (int n = shard + 1; n < end; n += kShards) {
        SCOPED_TRACE(testing::Message() << "--stall-after-requests " << n);
        ASSERT_TRUE(cases.count(n));
        const Case& c = cases.at(n);
        std::cout << "stall after request " << n << ": " << c.seconds << " s, "
                  << step.match(c.err).captured(1).toStdString() << std::endl;
        ASSERT_TRUE(c.struck) << "the stall did not strike, though a later one did";
        ASSERT_TRUE(c.finished) << "the run waited for ever";
        EXPECT_NE(c.exit_code, 0);
        // The statements' time-out, or the login's where what stalled was a step's login.
        const QString waited =
            QRegularExpression(QStringLiteral("il server non ha risposto entro (\\d+) secondi "
                                              "durante "))
                .match(c.err)
                .captured(1);
        EXPECT_TRUE(waited == QString::number(kTimeout) || waited == QStringLiteral("15")) << c.err;
        EXPECT_TRUE(
            c.err.contains(QStringLiteral("controllare il database %1 sul server").arg(opening)))
            << c.err;
        EXPECT_FALSE(c.err.contains(QString::fromUtf8(kCompletion))) << c.err;
        // Nothing answers once the server stalls, so the closing year cannot be made
        // writable again: the run says what to run. It was given back to its users already,
        // when the restore ended.
        EXPECT_TRUE(c.err.contains(
            QStringLiteral("ALTER DATABASE [%1] SET READ_WRITE").arg(closing_name(kCompany))))
            << c.err;
        EXPECT_FALSE(c.err.contains(QStringLiteral("SET MULTI_USER"))) << c.err;
        EXPECT_TRUE(c.listed.contains(marked)) << c.listed;
        // A few time-outs of its statements (each waited for twice: the statement, then
        // its cancel), and of the 15 s logins that follow (the session that gives the
        // closing year back, the check of the closing year after the run).
        EXPECT_LT(c.seconds, 90) << c.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, StallSweep, ::testing::Range(0, kShards),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "shard_" + std::to_string(info.param + 1) + "_of_" +
                                    std::to_string(kShards);
                         });

} // namespace
} // namespace reliability
