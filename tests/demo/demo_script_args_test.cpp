// scripts/demo refuses a bad command line before it installs, builds or starts anything:
// the closing year ends up in database names and in the settings file.
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exit_code;
    QString error;
};

Outcome run_demo(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(RIAPERTURA_SOURCE_DIR "/scripts/demo"), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("scripts/demo did not end")};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

TEST(DemoScript, RefusesBadYearsBeforeDoingAnything) {
    const char* const bad[] = {"abc",   "25",     "20255", "1900",    "9999",
                               "-2025", "2025;x", "2025 ", "$(date)", ""};
    for (const char* year : bad) {
        const Outcome outcome = run_demo({QStringLiteral("--year"), QString::fromUtf8(year)});
        EXPECT_EQ(outcome.exit_code, 2) << year;
        EXPECT_TRUE(outcome.error.contains(QStringLiteral("four digits"))) << year;
        EXPECT_FALSE(outcome.error.contains(QStringLiteral("demo: building"))) << year;
    }
}

TEST(DemoScript, RefusesUnknownArguments) {
    struct Case {
        QStringList arguments;
        const char* message;
    };
    const Case cases[] = {
        {{QStringLiteral("--bogus")}, "unknown argument: --bogus"},
        {{QStringLiteral("--year")}, "usage: scripts/demo"},
        {{QStringLiteral("2025")}, "unknown argument: 2025"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run_demo(c.arguments);
        EXPECT_EQ(outcome.exit_code, 2) << c.message;
        EXPECT_TRUE(outcome.error.contains(QString::fromUtf8(c.message)))
            << outcome.error.toStdString();
    }
}

} // namespace
