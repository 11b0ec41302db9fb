// The stand-in fails at every point of a run: it drops a session's connection after its
// N-th request, or ends altogether after the N-th request of all. Whatever the point, the
// run must say it failed, never claim success, never hang, leave the closing year as it
// was, and leave the way open to a second run or say what stands in its way.
#include "small_company.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

namespace reliability {
namespace {

const QString kCompany = QStringLiteral("FAULT");

struct RequestCounts {
    int total = 0;   // every request of the run, all sessions together
    int longest = 0; // the requests of its busiest session
};

RequestCounts read_counts(const QString& stats_file) {
    QFile f(stats_file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("no stats file");
    RequestCounts counts;
    const QJsonArray sessions =
        QJsonDocument::fromJson(f.readAll())[QStringLiteral("sessions")].toArray();
    for (const QJsonValue& s : sessions) {
        const int batches = s[QStringLiteral("sql_batches")].toInt();
        const int tm = s[QStringLiteral("transaction_requests")].toInt();
        const int n = batches + tm + s[QStringLiteral("rpcs")].toInt();
        counts.total += n;
        counts.longest = std::max(counts.longest, n);
    }
    return counts;
}

// The messages a failing step gives: the run's, the backup's and restore's refusals, the
// steps' own handlers, Connetti's.
bool reports_failure(const QString& err) {
    for (const char* mark : {"ERRORE GENERALE, contattare l'assistenza! ", "NON CREO BACKUP",
                             "NON RIPRISTINO BACKUP", "Errore [errore] ", "[messaggio] Error -"})
        if (err.contains(QString::fromUtf8(mark)))
            return true;
    return false;
}

class FaultSweep : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_seed = std::make_unique<test_support::Standin>();
        load_company(*s_seed, kCompany);
        s_closing =
            new test_support::Snapshot(test_support::snapshot(*s_seed, closing_name(kCompany)));
        s_seed->stop();

        // A clean run of the same company: how many requests a fault can fall after.
        test_support::Standin clean(options({}));
        Settings settings(clean.password());
        QTemporaryDir temp;
        const test_support::ProgramRun r = test_support::run_batch(
            clean, {kCompany, temp.path() + QLatin1Char('/'), settings.path(), {}});
        ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
        s_opened = new test_support::Snapshot(
            test_support::snapshot(clean, opening_name(kCompany), kRunTimes));
        clean.stop();
        s_counts = read_counts(clean.stats_file());
    }
    static void TearDownTestSuite() {
        s_seed.reset();
        delete s_closing;
        delete s_opened;
    }

    static test_support::StandinOptions options(const QStringList& fault) {
        return {s_seed->password(), fault, s_seed->data_dir()};
    }

    struct FaultEnd {
        bool completed = false;  // the run showed its completion message
        bool given_back = false; // the closing year is writable and multi-user again
        int exit_code = -1;
    };

    // One fault: the run, then the closing year checked on a server started again without
    // the fault, then a second run.
    static FaultEnd run_with_fault(const QStringList& fault) {
        test_support::Standin server(options(fault));
        Settings settings(server.password());
        QTemporaryDir temp;
        const QString folder = temp.path() + QLatin1Char('/');
        const test_support::ProgramRun first =
            test_support::run_batch(server, {kCompany, folder, settings.path(), {}});
        EXPECT_TRUE(first.finished) << "the run hung";
        const bool crashed = !server.running();
        const bool completed = first.err.contains(QString::fromUtf8(kCompletion));
        server.restart();
        const QString closing = closing_name(kCompany);
        const bool given_back =
            test_support::query_rows(server, QStringLiteral("master"),
                                     QStringLiteral("SELECT is_read_only, user_access_desc FROM "
                                                    "sys.databases WHERE name = N'%1'")
                                         .arg(closing)) ==
            QStringList{QStringLiteral("False|MULTI_USER")};
        if (completed && !given_back) {
            // The year is opened, but the closing year is left read-only (or single-user):
            // exit 4, whatever the verification found, and the statement to run is said.
            EXPECT_EQ(first.exit_code, 4) << first.err;
            EXPECT_TRUE(
                first.err.contains(QStringLiteral("ALTER DATABASE [%1] SET READ_WRITE").arg(closing)) ||
                first.err.contains(QStringLiteral("ALTER DATABASE [%1] SET MULTI_USER").arg(closing)))
                << first.err;
            // Right after the completion message, in the box that follows it.
            EXPECT_GT(first.err.indexOf(QStringLiteral("ATTENZIONE: il database %1").arg(closing)),
                      first.err.indexOf(QString::fromUtf8(kCompletion)))
                << first.err;
        } else if (completed) {
            // A fault after the run gave the closing year back: the year is opened in full.
            // A fault in the verification that follows leaves the opening unproven: exit 3.
            EXPECT_TRUE(first.exit_code == 0 || first.exit_code == 3) << first.exit_code;
            if (first.exit_code == 0) {
                EXPECT_FALSE(crashed);
            }
            EXPECT_FALSE(first.err.contains(QStringLiteral("ATTENZIONE"))) << first.err;
        } else {
            EXPECT_EQ(first.exit_code, 1) << first.err;
            EXPECT_TRUE(reports_failure(first.err)) << first.err;
        }

        if (completed) {
            EXPECT_EQ(test_support::snapshot(server, opening_name(kCompany), kRunTimes), *s_opened);
        }
        EXPECT_EQ(test_support::snapshot(server, closing_name(kCompany)), *s_closing)
            << "the closing year changed";

        // A year the run left is listed unfinished: it has its working name until the run's
        // last change, the rename. A year so listed is redone by the second run; the new
        // year's own name exists only for a finished year (a fault right after the rename
        // leaves one, as complete as a clean run's).
        const bool finished = databases(server).contains(opening_name(kCompany));
        EXPECT_FALSE(finished && databases(server).contains(working_name(kCompany)));
        if (finished && !completed) {
            EXPECT_EQ(test_support::snapshot(server, opening_name(kCompany), kRunTimes), *s_opened);
        }
        bool listed_unfinished = false;
        if (!completed) {
            test_support::BatchOptions list{kCompany, folder, settings.path(), {}};
            list.list = true;
            const test_support::ProgramRun listed = test_support::run_batch(server, list);
            listed_unfinished =
                listed.out.contains(kCompany + QStringLiteral(", ") +
                                    QString::number(test_support::closing_year_today() + 1) +
                                    QStringLiteral(" (incompleta)\n"));
            EXPECT_EQ(listed_unfinished, databases(server).contains(working_name(kCompany)))
                << listed.out;
        }

        const test_support::ProgramRun second =
            test_support::run_batch(server, {kCompany, folder, settings.path(), {}});
        EXPECT_TRUE(second.finished) << "the second run hung";
        if (second.exit_code != 0) {
            // It refuses the year the first run completed, naming it, or the closing year
            // that the server ended with in single-user mode, saying what to run. A year a
            // fault left is redone, never refused.
            const bool names_opening = second.err.contains(opening_name(kCompany));
            const bool says_multi_user = second.err.contains(
                QStringLiteral("ALTER DATABASE [%1] SET MULTI_USER").arg(closing_name(kCompany)));
            EXPECT_TRUE(finished ? names_opening : says_multi_user)
                << (finished ? "a finished year is refused by name: "
                             : "a year left by a fault is redone, not refused: ")
                << second.err.toStdString();
        } else {
            EXPECT_TRUE(second.err.contains(QString::fromUtf8(kCompletion))) << second.err;
            EXPECT_EQ(test_support::snapshot(server, opening_name(kCompany), kRunTimes), *s_opened)
                << "the year redone differs from a clean run's";
        }
        return {completed, given_back, first.exit_code};
    }

    static std::unique_ptr<test_support::Standin> s_seed;
    static test_support::Snapshot* s_closing;
    static test_support::Snapshot* s_opened; // the new year after a clean run
    static RequestCounts s_counts;
};

std::unique_ptr<test_support::Standin> FaultSweep::s_seed;
test_support::Snapshot* FaultSweep::s_closing = nullptr;
test_support::Snapshot* FaultSweep::s_opened = nullptr;
RequestCounts FaultSweep::s_counts;

TEST_F(FaultSweep, AConnectionDroppedAfterAnyRequest) {
    ASSERT_GT(s_counts.longest, 10);
    // Every session of the run is dropped after its N-th request: N sweeps the backup,
    // the restore and every request of the longest per-company session.
    for (int n = 1; n <= s_counts.longest; ++n) {
        SCOPED_TRACE(testing::Message() << "--fail-after-requests " << n);
        run_with_fault({QStringLiteral("--fail-after-requests"), QString::number(n)});
    }
}

TEST_F(FaultSweep, TheServerEndingAfterAnyRequest) {
    // The server ends after the N-th request of all: N walks the run request by request
    // until the run completes before the N-th, and then through the run's last requests,
    // those after its completion message that give the closing year back, and on into the
    // verification's.
    constexpr int kAfterCompletion = 9;
    int n = 1;
    int completed_at = 0;
    int left = 0, given_back = 0; // completed runs that left the closing year, and not
    for (; n <= s_counts.total && (!completed_at || n < completed_at + kAfterCompletion); ++n) {
        SCOPED_TRACE(testing::Message() << "--crash-after-requests " << n);
        const FaultEnd end =
            run_with_fault({QStringLiteral("--crash-after-requests"), QString::number(n)});
        if (completed_at) {
            EXPECT_TRUE(end.completed) << "a later end stopped the run, an earlier did not";
        } else if (end.completed) {
            completed_at = n;
        }
        if (end.completed)
            ++(end.given_back ? given_back : left);
    }
    ASSERT_NE(completed_at, 0) << "no run completed";
    // Some requests travel several to a message, so the run is shorter than the counters
    // say, but not by half.
    EXPECT_GT(completed_at, s_counts.total / 2);
    // The closing year is writable again before the new year takes its name, the run's
    // last change: no completed run leaves it read-only.
    EXPECT_EQ(left, 0);
    EXPECT_GT(given_back, 0);
}

} // namespace
} // namespace reliability
