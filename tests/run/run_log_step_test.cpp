// A run log that fails under a step: the failure is the step's, and its own handling applies.
#include "run_fixture.h"


namespace {

class LogUnderAStep : public RunSuite {
protected:
    void SetUp() override {
        RunSuite::SetUp();
        use_temporary_current_folder(); // and no dati/tmp in it
    }
};

// "Crea file Log" ticked while the opening stock step writes its movements, with no folder
// for the log: the step's next caption (of its second stock recomputation) cannot open the
// log, the step reports that in its own box and stops, and the run's next caption ends the
// run in its general failure. Both messages say what to do.
TEST_F(LogUnderAStep, TheStepThatSetTheCaptionReportsTheFailure) {
    closing_year(QStringLiteral("LogStep"), {1});
    open_window();
    connect_to(QStringLiteral("LogStep"));
    // From the company's first caption: the first recomputation's pass, then the opening
    // stock's.
    at_event_pass_after(first_company_event(1), 2, [this] { tick_log(true); });
    press_esegui();

    const QStringList texts = texts_shown();
    ASSERT_GE(texts.size(), 4) << texts.join(QLatin1Char('\n')).toStdString();
    const QString& step = texts[texts.size() - 2];
    EXPECT_TRUE(step.startsWith(QLatin1String("Error 76 (impossibile aprire il file di log ")))
        << step.toStdString();
    EXPECT_TRUE(step.endsWith(QLatin1String(
        ") in procedure CREAZIONE_MOVIMENTI_MAGAZZINO of Form frmRiapri")))
        << step.toStdString();
    EXPECT_TRUE(step.contains(QLatin1String("creare la cartella ")));
    const QString& run = texts.last();
    EXPECT_TRUE(run.startsWith(kGeneralError + QStringLiteral("impossibile aprire il file di log")))
        << run.toStdString();
    EXPECT_TRUE(run.contains(QLatin1String("oppure togliere la spunta a \"Crea file Log\"")));
    EXPECT_EQ(state(), kRunning);
}

} // namespace
