// The run log: appended to by every run that asks for it, in the current folder's
// dati/tmp, one quoted lower-cased caption a line.
#include "run_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>

namespace {

const QString kLogPath = QStringLiteral("dati/tmp/log_Riapertura_2024.txt");

class RunLog : public RunSuite {
protected:
    void SetUp() override {
        RunSuite::SetUp();
        use_temporary_current_folder();
    }
    static QByteArray lines_of(const QStringList& captions) {
        QByteArray out;
        for (const QString& caption : captions)
            out += '"' + caption.toUtf8() + "\"\r\n";
        return out;
    }
    static QByteArray log_contents() {
        QFile file(kLogPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no log)");
    }
    void run_once(const QString& company, bool log) {
        shown.clear();
        closing_year(company, {1});
        open_window();
        connect_to(company);
        tick_log(log);
        press_esegui();
        ASSERT_FALSE(shown.empty());
        ASSERT_EQ(shown.back().request.text,
                  QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"))
            << texts_shown().join(QLatin1Char('\n')).toStdString();
    }
};

TEST_F(RunLog, TwoStartsOfTheProgramAppendToOneFile) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("dati/tmp")));
    run_once(QStringLiteral("LogOne"), true);
    const QStringList first = events();
    run_once(QStringLiteral("LogTwo"), true);
    const QStringList second = events();

    ASSERT_EQ(first.size(), company_events(1).size() + 1);
    EXPECT_EQ(second, first);
    EXPECT_EQ(log_contents(), lines_of(first + second));
}

TEST_F(RunLog, ARunWithTheBoxUntickedWritesNoFile) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("dati/tmp")));
    run_once(QStringLiteral("LogOff"), false);
    EXPECT_EQ(events().size(), company_events(1).size() + 1);
    EXPECT_FALSE(QFile::exists(kLogPath));
}

TEST_F(RunLog, ALogThatCannotBeOpenedStopsTheRunBeforeTheServerIsTouched) {
    // No dati/tmp under the current folder.
    closing_year(QStringLiteral("NoLogDir"), {1});
    open_window();
    connect_to(QStringLiteral("NoLogDir"));
    tick_log(true);
    press_esegui();

    ASSERT_EQ(shown.size(), 2u) << texts_shown().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown[1].request.text.startsWith(kGeneralError));
    EXPECT_TRUE(shown[1].request.text.contains(QStringLiteral("log_Riapertura_2024.txt")))
        << shown[1].request.text.toStdString();
    EXPECT_EQ(shown[1].request.icon, run::Icon::Critical);
    EXPECT_EQ(shown[1].request.title, QStringLiteral("Tarvin"));
    EXPECT_FALSE(database_exists(QStringLiteral("NoLogDir#2024")));
    EXPECT_FALSE(QFile::exists(backup_file()));
    EXPECT_EQ(state(), kConnected);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(QDir(QStringLiteral("dati")).exists())
        << "the folder is not the program's to make";

    // Once the folder is there, the same window runs.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("dati/tmp")));
    shown.clear();
    press_esegui();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().request.text,
              QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"));
    EXPECT_EQ(log_contents(), lines_of(events()));
}

// The box is read at each caption: ticked during a run that started without it, it opens
// the log then; unticked, the writing stops.
TEST_F(RunLog, TickedDuringTheRunTheLogTakesTheCaptionsFromThenOn) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("dati/tmp")));
    closing_year(QStringLiteral("LogLate"), {1, 2, 3});
    open_window();
    connect_to(QStringLiteral("LogLate"));
    on_box = [&](const app::MessageBoxRequest& request) {
        if (request.text.contains(QLatin1String("LogLate 1 eseguita")))
            tick_log(true);
        if (request.text.contains(QLatin1String("LogLate 2 eseguita")))
            tick_log(false);
    };
    press_esegui();

    ASSERT_EQ(shown.back().request.text,
              QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"))
        << texts_shown().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(events().size(), 3 * company_events(1).size() + 1);
    EXPECT_EQ(log_contents(), lines_of(company_events(2)));
}

} // namespace
