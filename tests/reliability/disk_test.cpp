// Disk faults: a run log that cannot be written (no folder, a folder in its place, a full
// disk) and a temporary folder the server cannot write. Each ends with its message, and
// nothing is lost: the closing year stays as it was, and so do the log's earlier lines.
#include "small_company.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

namespace reliability {
namespace {

const QString kCompany = QStringLiteral("DISCO");

QString log_name() {
    return QStringLiteral("log_Riapertura_%1.txt").arg(test_support::closing_year_today() + 1);
}

// A small tmpfs mounted for one test and unmounted after it. Mounting needs privileges a
// CI runner may not have: then the test says so and is skipped.
class SmallMount {
public:
    SmallMount(const QString& where, const QString& options) : m_where(where) {
        QDir().mkpath(where);
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                     QStringLiteral("tmpfs"), where});
        m_mounted = mount.waitForFinished(20000) && mount.exitStatus() == QProcess::NormalExit &&
                    mount.exitCode() == 0;
        if (!m_mounted)
            m_why = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
    }
    ~SmallMount() {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_where});
    }
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why.isEmpty() ? QStringLiteral("mount failed") : m_why; }

private:
    QString m_where, m_why;
    bool m_mounted = false;
};

// Writes until the file system says it is full.
void fill(const QString& folder) {
    QFile filler(QDir(folder).filePath(QStringLiteral("riempimento")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

class DiskFaults : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<test_support::Standin>();
        load_company(*server, kCompany);
        before = test_support::snapshot(*server, closing_name(kCompany));
        databases_before = databases(*server);
        settings = std::make_unique<Settings>(server->password());
    }

    test_support::ProgramRun run(const QString& folder, bool log) {
        test_support::BatchOptions options{kCompany, folder, settings->path(), work.path()};
        options.log = log;
        return test_support::run_batch(*server, options);
    }

    // The closing year as it was, and the new year's database made or not.
    void expect_nothing_lost(bool restored) {
        EXPECT_EQ(test_support::snapshot(*server, closing_name(kCompany)), before);
        QStringList expected = databases_before;
        if (restored) {
            expected << opening_name(kCompany);
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(databases(*server), expected);
    }

    QString log_folder() const { return QDir(work.path()).filePath(QStringLiteral("dati/tmp")); }

    std::unique_ptr<test_support::Standin> server;
    test_support::Snapshot before;
    QStringList databases_before;
    std::unique_ptr<Settings> settings;
    QTemporaryDir work, temp;
};

TEST_F(DiskFaults, WithoutTheLogAskedForNoLogFolderIsNeeded) {
    const test_support::ProgramRun r = run(temp.path() + QLatin1Char('/'), false);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(kCompletion))) << r.err;
    EXPECT_FALSE(QDir(work.path()).exists(QStringLiteral("dati")));
}

TEST_F(DiskFaults, ALogThatCannotBeOpenedStopsTheRunBeforeTheServerIsTouched) {
    const struct {
        const char* what;
        bool make_folder;
        bool folder_in_place;
    } cases[] = {
        {"no dati/tmp folder", false, false},
        {"a folder where the log file goes", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(log_folder()).removeRecursively();
        if (c.make_folder) {
            ASSERT_TRUE(QDir().mkpath(log_folder()));
        }
        if (c.folder_in_place) {
            ASSERT_TRUE(QDir(log_folder()).mkdir(log_name()));
        }
        const test_support::ProgramRun r = run(temp.path() + QLatin1Char('/'), true);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("ERRORE GENERALE, contattare l'assistenza! "
                                                  "impossibile aprire il file di log")))
            << r.err;
        expect_nothing_lost(false);
    }
}

TEST_F(DiskFaults, ALogOnAFullDiskEndsWithItsMessageAndKeepsItsEarlierLines) {
    SmallMount mount(log_folder(), QStringLiteral("size=64k"));
    if (!mount.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << mount.why().toStdString();
    const QString log_path = QDir(log_folder()).filePath(log_name());
    // Earlier lines that fill whole pages: the disk has no room left for one more byte.
    QByteArray earlier;
    while (earlier.size() < 4096)
        earlier += "\"riga di una riapertura precedente\"\r\n";
    earlier = earlier.left(4094) + "\r\n";
    {
        QFile log(log_path);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(earlier);
    }
    fill(log_folder());

    const test_support::ProgramRun r = run(temp.path() + QLatin1Char('/'), true);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("ERRORE GENERALE, contattare l'assistenza! "
                                              "impossibile scrivere nel file di log")))
        << r.err;
    EXPECT_FALSE(r.err.contains(QString::fromUtf8(kCompletion)));
    QFile log(log_path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().startsWith(earlier));
    // The log fails at the run's first caption, after the restore.
    expect_nothing_lost(true);
}

TEST_F(DiskFaults, ATemporaryFolderTheServerCannotWriteStopsAtTheBackup) {
    QFile plain(temp.filePath(QStringLiteral("un_file")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const struct {
        const char* what;
        QString folder;
    } cases[] = {
        {"a folder that does not exist", temp.filePath(QStringLiteral("manca/"))},
        {"a path through a file", plain.fileName() + QStringLiteral("/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test_support::ProgramRun r = run(c.folder, false);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("[messaggio] NON CREO BACKUP"))) << r.err;
        EXPECT_TRUE(r.err.contains(QStringLiteral("RIAPERTURA.bak"))) << r.err;
        expect_nothing_lost(false);
    }
}

TEST_F(DiskFaults, AReadOnlyTemporaryFolderStopsAtTheBackup) {
    const QString folder = temp.filePath(QStringLiteral("sola_lettura"));
    SmallMount mount(folder, QStringLiteral("size=64k,ro"));
    if (!mount.mounted())
        GTEST_SKIP() << "a read-only tmpfs cannot be mounted here: " << mount.why().toStdString();
    const test_support::ProgramRun r = run(folder + QLatin1Char('/'), false);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("[messaggio] NON CREO BACKUP"))) << r.err;
    expect_nothing_lost(false);
}

} // namespace
} // namespace reliability
