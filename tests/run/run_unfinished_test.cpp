// A year a reopening left unfinished (the window closed under its stock recomputation): the
// next run asks whether to drop it and start again. Sì drops it with the backup device its
// restore registered, and the run makes the year anew; No leaves both as they are.
#include "run_fixture.h"

namespace {

const QString kCompleted = QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE");

class UnfinishedYear : public RunSuite {
protected:
    // <company>#2024 restored under its working name and marked unfinished, as a run cut
    // short leaves it (the new year's own name does not exist). Its
    // backup device is then registered under a logical name of its own, so that a device
    // registered again by a later restore can be told from it.
    void leave_unfinished(const QString& company) {
        shown.clear();
        closing_year(company, {1});
        open_window();
        connect_to(company);
        at_event_pass_after(first_company_event(1), 1, [this] { window->close(); });
        press_esegui();
        ASSERT_FALSE(database_exists(company + QStringLiteral("#2024")));
        ASSERT_TRUE(database_exists(company + QStringLiteral("#2024~riapertura")));
        ASSERT_EQ(marks(company + QStringLiteral("#2024~riapertura")),
                  QStringList{"riapertura|incompleta"});
        sql(QStringLiteral("master"),
            QStringLiteral("EXEC master.dbo.sp_dropdevice @logicalname = N'%1'\nGO\n"
                           "EXEC master.dbo.sp_addumpdevice @devtype = N'disk', @logicalname = "
                           "N'dispositivo_precedente', @physicalname = N'%1'")
                .arg(backup_file()));
        shown.clear();
        program_ends = 0;
    }
    QStringList marks(const QString& database) {
        return rows(database,
                    QStringLiteral("SELECT name, value FROM sys.extended_properties WHERE class = 0"));
    }
    // The logical names of the devices registered for the run's backup file.
    QStringList devices() {
        return rows(QStringLiteral("master"),
                    QStringLiteral("SELECT name FROM sys.backup_devices WHERE physical_name = N'") +
                        backup_file() + QLatin1Char('\''));
    }
};

TEST_F(UnfinishedYear, SiDropsItWithItsDeviceAndMakesItAgainNoLeavesBoth) {
    const struct {
        const char* company;
        run::Answer answer;
    } cases[] = {{"Redo", run::Answer::Yes}, {"Keep", run::Answer::No}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.company);
        const QString company = QString::fromUtf8(c.company);
        const QString opening = company + QStringLiteral("#2024");
        const QString working = opening + QStringLiteral("~riapertura");
        const QString question =
            QStringLiteral(
                "L'anno 2024 di %1 non è stato completato da una riapertura precedente (database "
                "%2). Eliminarlo e ripetere la riapertura?")
                .arg(company, working);
        leave_unfinished(company);
        ASSERT_EQ(devices(), QStringList{"dispositivo_precedente"});

        open_window();
        connect_to(company);
        // The question gets the case's answer, the confirmation Sì.
        on_box = [&](const app::MessageBoxRequest& request) {
            confirm = request.text == question ? c.answer : run::Answer::Yes;
        };
        press_esegui();
        on_box = nullptr;
        confirm = run::Answer::Yes;
        ASSERT_FALSE(shown.empty());
        const auto asked = std::find_if(shown.begin(), shown.end(), [&](const ShownBox& box) {
            return box.request.text == question;
        });
        ASSERT_NE(asked, shown.end()) << texts_shown().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(asked->request.buttons, run::Buttons::YesNo);
        EXPECT_EQ(asked->request.icon, run::Icon::Exclamation);
        if (c.answer == run::Answer::Yes) {
            // The year made again from a new backup, the device registered again by its
            // restore, the mark gone with the completion.
            EXPECT_EQ(shown.back().request.text, kCompleted);
            EXPECT_EQ(devices(), QStringList{backup_file()});
            EXPECT_EQ(marks(opening), QStringList{});
            EXPECT_FALSE(database_exists(working));
            EXPECT_EQ(rows(opening, QStringLiteral("SELECT TipoMov FROM MOV_MAG")),
                      QStringList{"RIAPERTURA"});
        } else {
            // Nothing happened after the question: no backup, no restore.
            EXPECT_EQ(shown.back().request.text, question);
            EXPECT_EQ(devices(), QStringList{"dispositivo_precedente"});
            EXPECT_EQ(marks(working), QStringList{"riapertura|incompleta"});
        }
    }
}

} // namespace

namespace {

// A finished year is refused before anything, and stays as it is: no later run offers to
// drop it.
TEST_F(UnfinishedYear, AFinishedYearIsRefusedAndLeftUnmarked) {
    closing_year(QStringLiteral("Done"), {1});
    create_company(QStringLiteral("Done#2024"));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        shown.clear();
        open_window();
        connect_to(QStringLiteral("Done"));
        press_esegui();
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(shown.back().request.text.startsWith(
            QStringLiteral("L'anno 2024 di Done è già stato aperto")))
            << texts_shown().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(marks(QStringLiteral("Done#2024")), QStringList{});
        for (const ShownBox& box : shown)
            EXPECT_FALSE(box.request.text.contains(QLatin1String("non è stato completato")));
    }
}

} // namespace
