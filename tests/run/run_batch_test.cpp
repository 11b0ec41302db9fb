// The batch front end runs what the window runs: captions on standard output, boxes on
// standard error, and an exit code that says whether the run completed.
#include "app/batch.h"
#include "run_fixture.h"

#include <QFile>
#include <QTextStream>

namespace {

class RunBatch : public RunSuite {
protected:
    void SetUp() override {
        RunSuite::SetUp();
        use_temporary_current_folder();
    }
    int run(const QString& company, bool log = false) {
        const BatchRun r = run_batch_here(company, 2023, log);
        out = r.out;
        err = r.err;
        return r.code;
    }

    QString out, err;
};

TEST_F(RunBatch, ACompletedRunExitsZeroWithTheCaptionsOnStandardOutput) {
    closing_year(QStringLiteral("Batch"), {1, 3});
    ASSERT_EQ(run(QStringLiteral("Batch")), app::kExitDone) << err.toStdString();

    QStringList expected = company_events(1) + company_events(3);
    expected << QStringLiteral("riapertura archivi conclusa con successo!");
    // The captions, then the verification's summary.
    EXPECT_TRUE(out.startsWith(expected.join(QLatin1Char('\n')) + QStringLiteral("\nVerifica superata\n")))
        << out.toStdString();
    const QStringList boxes = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(boxes.size(), 6) << err.toStdString();
    EXPECT_EQ(boxes[0], QStringLiteral("Tarvin [attenzione] Prima di continuare è preferibile "
                                       "scollegare tutti gli utenti"));
    EXPECT_EQ(boxes[1], QStringLiteral("Continuare? -> sì"));
    EXPECT_TRUE(
        boxes[2].startsWith(QLatin1String("riapertura [messaggio] RESTORE DATABASE [Batch#2024]")));
    EXPECT_EQ(boxes[3], QStringLiteral("Tarvin [informazione] Riapertura nuovo esercizio per "
                                       "L'azienda: Batch 1 eseguita"));
    EXPECT_EQ(boxes[5], QStringLiteral("Tarvin 2005 [informazione] APERTURA NUOVO ESERCIZIO "
                                       "ESEGUITA CORRETTAMENTE"));
    EXPECT_TRUE(database_exists(QStringLiteral("Batch#2024")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("dati/tmp/log_Riapertura_2024.txt")));
}

TEST_F(RunBatch, ARefusedRestoreExitsOne) {
    closing_year(QStringLiteral("BatchTwice"), {1});
    create_company(QStringLiteral("BatchTwice#2024"));
    EXPECT_EQ(run(QStringLiteral("BatchTwice")), app::kExitStopped);
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    EXPECT_TRUE(err.endsWith(QStringLiteral("riapertura [messaggio] NON RIPRISTINO BACKUP\n")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("The backup set holds a backup of a database other")));
}

// Without --log the batch run writes no log, whether or not the log's folder is there.
TEST_F(RunBatch, TheLogIsWrittenOnlyWhenAskedFor) {
    struct Case {
        const char* what;
        bool folder;
        bool log;
    };
    const Case cases[] = {
        {"no folder, no --log", false, false},
        {"folder, no --log", true, false},
        {"folder, --log", true, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(QStringLiteral("dati/tmp")));
        }
        const QString company = QStringLiteral("BatchLog%1").arg(++i);
        closing_year(company, {1});
        ASSERT_EQ(run(company, c.log), app::kExitDone) << err.toStdString();
        QFile log(QStringLiteral("dati/tmp/log_Riapertura_2024.txt"));
        ASSERT_EQ(log.exists(), c.log);
        if (c.log) {
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            QByteArray expected;
            // The captions: what comes before the verification's summary.
            const QString captions = out.left(out.indexOf(QStringLiteral("Verifica ")));
            for (const QString& caption : captions.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                expected += '"' + caption.toUtf8() + "\"\r\n";
            EXPECT_EQ(log.readAll(), expected);
        }
    }
}

} // namespace
