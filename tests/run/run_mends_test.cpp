// How the run ends on its other ways out: the window closed under it, the hourglass on
// every way out, and a backup file the program cannot see.
#include "run_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMetaObject>
#include <QPushButton>

namespace {

const QString kCompleted = QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE");

class RunEnds : public RunSuite {
protected:
    bool any_general_error() const {
        for (const ShownBox& box : shown)
            if (box.request.text.startsWith(kGeneralError))
                return true;
        return false;
    }
};

// The operator closes the window at one of the moments the run lets the window take
// events: the run stops there, the program ends, and neither the run nor the step it stopped
// shows a failure for it; what the step had written goes with its transaction.
TEST_F(RunEnds, TheWindowClosedDuringTheRunEndsTheProgram) {
    struct Case {
        const char* what;
        // The box at which the operator acts; none: the passes count from the company's
        // first caption, since the backup and the restore take events for as long as they last.
        const char* box;
        int pass;          // 0: closed in the box; n: at the n-th event pass after it
        bool restored;     // the new year's database exists afterwards
        int company_boxes; // company messages shown
        QStringList step_boxes;
        QStringList opening_movements; // the new year's MOV_MAG afterwards
    };
    const Case cases[] = {
        {"during the backup's event pass", "Prima di continuare", 1, false, 0, {}, {}},
        {"on the restore statement's box", "RESTORE DATABASE", 0, false, 0, {}, {}},
        {"during the stock recomputation", nullptr, 1, true, 0, {}, {"CARICO"}},
        {"during the opening stock movements", nullptr, 2, true, 0, {}, {}},
        {"on the first company's message", "Close 1 eseguita", 0, true, 1, {}, {"RIAPERTURA"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        program_ends = 0;
        const QString company = QStringLiteral("Close%1").arg(++i);
        closing_year(company, {1, 2});
        open_window();
        connect_to(company);
        bool armed = false;
        bool acted = false;
        const auto close = [&] {
            acted = true;
            window->close();
        };
        if (!c.box) {
            at_event_pass_after(first_company_event(1), c.pass, close);
        } else {
            on_box = [&](const app::MessageBoxRequest& request) {
                if (armed || !request.text.contains(QString::fromUtf8(c.box).replace(
                                 QLatin1String("Close"), company)))
                    return;
                armed = true;
                if (c.pass > 0)
                    at_event_pass(c.pass, close);
                else
                    close();
            };
        }
        press_esegui();
        on_box = nullptr;

        EXPECT_TRUE(acted);
        EXPECT_EQ(program_ends, 1);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(any_general_error()) << texts_shown().join(QLatin1Char('\n')).toStdString();
        int company_boxes = 0;
        QStringList step_boxes;
        for (const ShownBox& box : shown) {
            EXPECT_NE(box.request.text, QStringLiteral("NON CREO BACKUP"));
            EXPECT_NE(box.request.text, QStringLiteral("NON RIPRISTINO BACKUP"));
            EXPECT_NE(box.request.text, kCompleted);
            if (box.request.text.startsWith(QLatin1String("Error ")))
                step_boxes << box.request.text;
            company_boxes += box.request.text.contains(QLatin1String(" eseguita"));
        }
        EXPECT_EQ(company_boxes, c.company_boxes);
        EXPECT_EQ(step_boxes, c.step_boxes);
        // A run that did not finish leaves its year under the working name only.
        EXPECT_FALSE(database_exists(company + QStringLiteral("#2024")));
        const QString opening = company + QStringLiteral("#2024~riapertura");
        ASSERT_EQ(database_exists(opening), c.restored);
        if (c.restored) {
            EXPECT_EQ(rows(opening, QStringLiteral("SELECT TipoMov FROM MOV_MAG")),
                      c.opening_movements);
        }
        EXPECT_FALSE(
            events().contains(QStringLiteral("ripristino magazzino azienda n. 2 in corso...")));
    }
}

// ESEGUI is still enabled while the backup lets the window take its events: a second press
// then must not start a second run inside the first.
TEST_F(RunEnds, ESEGUIPressedAgainDuringTheBackupIsIgnored) {
    closing_year(QStringLiteral("Twice"), {1});
    open_window();
    connect_to(QStringLiteral("Twice"));
    on_box = [&](const app::MessageBoxRequest& request) {
        if (request.buttons == run::Buttons::YesNo && shown.size() == 1)
            QMetaObject::invokeMethod(find<QPushButton>("cmd"), "click", Qt::QueuedConnection);
    };
    press_esegui();

    int confirmations = 0;
    for (const ShownBox& box : shown)
        confirmations += box.request.text == kConfirmation;
    EXPECT_EQ(confirmations, 1) << texts_shown().join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().request.text, kCompleted);
    EXPECT_EQ(state(), kFinished);
    EXPECT_FALSE(QFile::exists(backup_file()));
}

// The hourglass is on while the run works and off again on every way out.
TEST_F(RunEnds, TheBusyPointerIsRestoredOnEveryWayOut) {
    struct Case {
        const char* what;
        run::Answer answer;
        const char* last_box;
    };
    const Case cases[] = {
        {"answered No", run::Answer::No, "Prima di continuare"},
        {"backup refused", run::Answer::Yes, "La cartella temporanea"},
        {"restore refused", run::Answer::Yes, "L'anno 2024 di"},
        {"general failure", run::Answer::Yes, "ERRORE GENERALE"},
        {"completed", run::Answer::Yes, "APERTURA NUOVO ESERCIZIO"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        const QString company = QStringLiteral("Busy%1").arg(++i);
        const QString closing = closing_year(company, {1});
        const QString what = QString::fromUtf8(c.what);
        if (what == QLatin1String("restore refused"))
            create_company(company + QStringLiteral("#2024"));
        if (what == QLatin1String("general failure"))
            sql(closing, QStringLiteral("DELETE FROM AZIENDE WHERE ID_Azienda = 'Azienda_4'"));
        open_window();
        connect_to(company);
        if (what == QLatin1String("backup refused"))
            type_temp_folder(folder() + QStringLiteral("missing/"));
        confirm = c.answer;
        press_esegui();
        confirm = run::Answer::Yes;

        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(shown.back().request.text.startsWith(QString::fromUtf8(c.last_box)))
            << texts_shown().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // On while the backup and the restore work (the opening stock step turns it off).
        if (c.answer == run::Answer::Yes) {
            ASSERT_GE(shown.size(), 2u);
            EXPECT_TRUE(shown[1].busy);
        }
    }
}

// The file is the server's: where the program cannot see it (a server elsewhere, or the
// file removed meanwhile) there is nothing to delete, and the run still completes.
TEST_F(RunEnds, ABackupFileThatIsNotHereDoesNotFailTheRun) {
    struct Case {
        const char* what;
        QString folder; // empty: the test's own
        bool remove_during_run;
    };
    const Case cases[] = {
        {"a folder of the server's machine", QStringLiteral("C:\\WIndows\\Temp\\"), false},
        {"the file removed during the run", QString(), true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        const QString company = QStringLiteral("Away%1").arg(++i);
        closing_year(company, {1});
        open_window();
        connect_to(company);
        if (!c.folder.isEmpty())
            type_temp_folder(c.folder);
        on_box = [&](const app::MessageBoxRequest& request) {
            if (c.remove_during_run && request.text.contains(QLatin1String(" eseguita"))) {
                EXPECT_TRUE(QFile::remove(backup_file()));
            }
        };
        press_esegui();
        on_box = nullptr;

        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().request.text, kCompleted)
            << texts_shown().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(any_general_error());
        EXPECT_EQ(state(), kFinished);
        EXPECT_EQ(events().last(), QStringLiteral("riapertura archivi conclusa con successo!"));
        EXPECT_EQ(
            rows(company + QStringLiteral("#2024"), QStringLiteral("SELECT TipoMov FROM MOV_MAG")),
            QStringList{"RIAPERTURA"});
    }
}

// The server's file is overwritten: a run whose leftover file the program cannot reach
// still restores this run's backup, not the old one.
TEST_F(RunEnds, AnOldBackupOnTheServerIsOverwritten) {
    const QString server_file = QStringLiteral("C:\\WIndows\\Temp\\RIAPERTURA.bak");
    create_company(QStringLiteral("Old#2023"));
    standin().run_script(
        QStringLiteral("BACKUP DATABASE [Old#2023] TO DISK = N'%1' WITH NOINIT").arg(server_file));
    closing_year(QStringLiteral("New"), {1});
    open_window();
    connect_to(QStringLiteral("New"));
    type_temp_folder(QStringLiteral("C:\\WIndows\\Temp\\"));
    press_esegui();

    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().request.text, kCompleted)
        << texts_shown().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(
        rows(QStringLiteral("New#2024"), QStringLiteral("SELECT Ragione_Sociale1 FROM AZIENDE "
                                                        "WHERE ID_Azienda = 'Azienda_1'")),
        QStringList{"New 1"});
}

} // namespace
