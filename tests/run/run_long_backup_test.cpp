// A backup and a restore that take their time (the stand-in pauses after each progress
// message): the window keeps taking its events while the statement runs, shows which of the
// two is running, and can be closed meanwhile.
#include "run_fixture.h"

#include <QLabel>
#include <QTimer>

namespace {

constexpr int kPauseMs = 60; // after each of the ten progress messages

class LongBackup : public RunSuite {
protected:
    static void SetUpTestSuite() {
        test_support::StandinOptions options;
        options.extra_arguments = {QStringLiteral("--stats-pause-ms"), QString::number(kPauseMs)};
        start_standin(options);
    }

    // Runs the reopening of a company with one active slot, a timer ticking every 10 ms
    // meanwhile; at each tick `at_tick` gets the progress text the window shows.
    void run_with_ticks(const QString& company, const std::function<void(const QString&)>& at_tick) {
        closing_year(company, {1});
        open_window();
        connect_to(company);
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (const auto* text = window->findChild<QLabel*>(QStringLiteral("lblAvanzamento")))
                at_tick(text->text());
        });
        ticks.start();
        press_esegui();
        ticks.stop();
    }
};

const QString kBackupRunning = QStringLiteral("Copia di salvataggio del database in corso...");
const QString kRestoreRunning =
    QStringLiteral("Ripristino della copia come nuovo database in corso...");

// The texts seen, each once, in the order first seen, with how many ticks saw each.
TEST_F(LongBackup, TheWindowTakesItsEventsWhileTheBackupAndTheRestoreRun) {
    QStringList order;
    QMap<QString, int> seen;
    run_with_ticks(QStringLiteral("Lenta"), [&](const QString& text) {
        if (!seen.contains(text))
            order << text;
        ++seen[text];
    });
    ASSERT_EQ(program_ends, 0) << texts_shown().join(QLatin1Char('\n')).toStdString();
    // Each statement runs for at least ten pauses: the window took many event passes in it.
    EXPECT_GE(seen.value(kBackupRunning), 5) << order.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(seen.value(kRestoreRunning), 5) << order.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(order.indexOf(kBackupRunning), order.indexOf(kRestoreRunning));
    EXPECT_TRUE(database_exists(QStringLiteral("Lenta#2024")));
}

// The close box pressed while the backup runs: the statement is cancelled, the program ends
// without the general failure box, and the new year is not made.
TEST_F(LongBackup, TheWindowClosedDuringTheBackupEndsTheProgram) {
    bool closed = false;
    run_with_ticks(QStringLiteral("Chiusa"), [&](const QString& text) {
        if (text == kBackupRunning && !closed) {
            closed = true;
            window->close();
        }
    });
    ASSERT_TRUE(closed);
    EXPECT_EQ(program_ends, 1);
    EXPECT_FALSE(window->isVisible());
    for (const ShownBox& box : shown)
        EXPECT_FALSE(box.request.text.startsWith(kGeneralError)) << box.request.text.toStdString();
    EXPECT_FALSE(database_exists(QStringLiteral("Chiusa#2024")));
    // The server is still there for the next run.
    EXPECT_TRUE(database_exists(QStringLiteral("Chiusa#2023")));
}

// A backup that outlasts its time-out (ten pauses of 300 ms, against 1 s): the server's error
// is shown, then the run's failure names the backup and the closing year, and nothing is made.
class StalledBackup : public RunSuite {
protected:
    static void SetUpTestSuite() {
        test_support::StandinOptions options;
        options.extra_arguments = {QStringLiteral("--stats-pause-ms"), QStringLiteral("300")};
        start_standin(options);
    }
};

TEST_F(StalledBackup, ABackupThatOutlastsItsTimeOutEndsTheRunNamingIt) {
    closing_year(QStringLiteral("Ferma"), {1});
    backup_timeout_s = 1;
    open_window();
    connect_to(QStringLiteral("Ferma"));
    press_esegui();
    const QStringList texts = texts_shown();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.back(), kGeneralError + QStringLiteral("il server non ha risposto entro 1 "
                                                           "secondi durante BACKUP_DATABASE_SQL: "
                                                           "controllare il database Ferma#2023 "
                                                           "sul server"))
        << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("NON CREO BACKUP")));
    EXPECT_EQ(program_ends, 0);
    EXPECT_FALSE(database_exists(QStringLiteral("Ferma#2024")));
    EXPECT_TRUE(database_exists(QStringLiteral("Ferma#2023")));
}

} // namespace
