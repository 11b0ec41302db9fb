// The run as the operator sees it in the window: the confirmation, the boxes and their
// texts, the event list, the ticks and the window's states, and what reaches the server.
#include "run_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>

namespace {

using run::Buttons;
using run::Icon;

class RunWindow : public RunSuite {};

struct Expected {
    QString text;
    Icon icon;
    QString title;
    WindowState state;
};

void expect_boxes(const std::vector<ShownBox>& shown, const std::vector<Expected>& expected) {
    ASSERT_EQ(shown.size(), expected.size()) << [&] {
        std::string all;
        for (const ShownBox& b : shown)
            all += "\n  " + b.request.text.toStdString();
        return all;
    }();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].text.toStdString());
        // The restore statement is checked on its own: here only that it is one.
        if (expected[i].text == QLatin1String("RESTORE"))
            EXPECT_TRUE(shown[i].request.text.startsWith(QLatin1String("RESTORE DATABASE ")));
        else
            EXPECT_EQ(shown[i].request.text, expected[i].text);
        EXPECT_EQ(shown[i].request.icon, expected[i].icon);
        EXPECT_EQ(shown[i].request.title, expected[i].title);
        const Buttons buttons = i == 0 ? Buttons::YesNo : Buttons::Ok;
        EXPECT_EQ(shown[i].request.buttons, buttons);
        EXPECT_EQ(shown[i].state, expected[i].state);
    }
}

const QStringList kAllTicks = {"chkCopia", "chkRipristinoMagazzino", "chkInizializzazione",
                               "chkCreazioneMagazzino", "chkCreazioneMovimContabili"};

TEST_F(RunWindow, AnsweredNoChangesNothing) {
    closing_year(QStringLiteral("Declined"), {1});
    QFile leftover(backup_file());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("left by an earlier run");
    leftover.close();

    open_window();
    connect_to(QStringLiteral("Declined"));
    confirm = run::Answer::No;
    press_esegui();

    expect_boxes(shown, {{kConfirmation, Icon::Exclamation, QStringLiteral("Tarvin"), kConnected}});
    EXPECT_FALSE(shown[0].busy);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(state(), kConnected);
    EXPECT_FALSE(database_exists(QStringLiteral("Declined#2024")));
    QFile kept(backup_file());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the folder is left as it was";
    EXPECT_EQ(kept.readAll(), QByteArray("left by an earlier run"));
    EXPECT_TRUE(events().isEmpty());
    EXPECT_TRUE(ticked().isEmpty());
}

TEST_F(RunWindow, AFullRunSkipsTheInactiveSlotAndEndsFinished) {
    const QString closing = closing_year(QStringLiteral("Full"), {1, 2, 4, 5});
    open_window();
    connect_to(QStringLiteral("Full"));
    std::vector<QStringList> ticks_at_box;
    std::vector<QString> company_at_box;
    on_box = [&](const app::MessageBoxRequest&) {
        ticks_at_box.push_back(ticked());
        company_at_box.push_back(company_shown());
    };
    press_esegui();

    const auto done = [](int n) {
        return Expected{
            QStringLiteral("Riapertura nuovo esercizio per L'azienda: Full %1 eseguita").arg(n),
            Icon::Information, QStringLiteral("Tarvin"), kRunning};
    };
    expect_boxes(shown, {{kConfirmation, Icon::Exclamation, QStringLiteral("Tarvin"), kConnected},
                         {QStringLiteral("RESTORE"), Icon::None, QString(), kConnected},
                         done(1),
                         done(2),
                         done(4),
                         done(5),
                         {QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"),
                          Icon::Information, QStringLiteral("Tarvin 2005"), kFinished}});
    ASSERT_EQ(company_at_box.size(), 7u);
    EXPECT_EQ(company_at_box[4], QStringLiteral("Full 4"));
    for (std::size_t i = 2; i < 7; ++i)
        EXPECT_EQ(ticks_at_box[i], kAllTicks) << i;
    EXPECT_TRUE(ticks_at_box[1].isEmpty());

    QStringList expected;
    for (int n : {1, 2, 4, 5})
        expected << company_events(n);
    expected << QStringLiteral("riapertura archivi conclusa con successo!");
    EXPECT_EQ(events(), expected);

    EXPECT_EQ(state(), kFinished);
    EXPECT_TRUE(find<QLineEdit>("txtDbNew")->isReadOnly());
    EXPECT_TRUE(find<QLineEdit>("txtDbOld")->isReadOnly());
    EXPECT_EQ(company_shown(), QStringLiteral("Full 5"));
    EXPECT_FALSE(QFile::exists(backup_file()));
    EXPECT_EQ(program_ends, 0);
    // The new year holds the stock carried over, once, whatever the number of companies.
    EXPECT_EQ(rows(QStringLiteral("Full#2024"),
                   QStringLiteral("SELECT TipoMov, DEP, Qta, CodArt FROM MOV_MAG")),
              QStringList{"RIAPERTURA|01|5|ART-1"});
    EXPECT_EQ(rows(closing, QStringLiteral("SELECT TipoMov FROM MOV_MAG")), QStringList{"CARICO"});
}

TEST_F(RunWindow, WithNoActiveCompanyTheRestoredYearIsLeftAsItIs) {
    closing_year(QStringLiteral("Dormant"), {});
    open_window();
    connect_to(QStringLiteral("Dormant"));
    press_esegui();

    expect_boxes(shown, {{kConfirmation, Icon::Exclamation, QStringLiteral("Tarvin"), kConnected},
                         {QStringLiteral("RESTORE"), Icon::None, QString(), kConnected},
                         {QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"),
                          Icon::Information, QStringLiteral("Tarvin 2005"), kFinished}});
    EXPECT_EQ(events(), QStringList{"riapertura archivi conclusa con successo!"});
    EXPECT_EQ(ticked(), QStringList{"chkCopia"});
    EXPECT_EQ(company_shown(), QStringLiteral("Dormant 5"));
    EXPECT_EQ(state(), kFinished);
    EXPECT_TRUE(database_exists(QStringLiteral("Dormant#2024")));
    EXPECT_EQ(rows(QStringLiteral("Dormant#2024"), QStringLiteral("SELECT TipoMov FROM MOV_MAG")),
              QStringList{"CARICO"});
    EXPECT_FALSE(QFile::exists(backup_file()));
}

TEST_F(RunWindow, ALeftoverBackupFileIsDeletedBeforeTheBackup) {
    // A backup of another database, as an earlier run would have left it.
    create_company(QStringLiteral("Stale#2023"));
    standin().run_script(
        QStringLiteral("BACKUP DATABASE [Stale#2023] TO DISK = N'%1'").arg(backup_file()));
    ASSERT_TRUE(QFile::exists(backup_file()));
    const QString stale_size = QString::number(QFile(backup_file()).size());

    closing_year(QStringLiteral("Fresh"), {});
    open_window();
    connect_to(QStringLiteral("Fresh"));
    QStringList listed;
    on_box = [&](const app::MessageBoxRequest& request) {
        if (request.text.startsWith(QLatin1String("RESTORE")))
            listed =
                rows(QStringLiteral("master"),
                     QStringLiteral("RESTORE FILELISTONLY FROM DISK = N'%1'").arg(backup_file()));
    };
    press_esegui();

    ASSERT_FALSE(listed.isEmpty());
    EXPECT_FALSE(listed.join(QLatin1Char('\n')).contains(QLatin1String("Stale")))
        << listed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(shown.back().request.text,
              QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"));
    EXPECT_EQ(rows(QStringLiteral("Fresh#2024"),
                   QStringLiteral("SELECT Ragione_Sociale1 FROM AZIENDE WHERE ID_Azienda = "
                                  "'Azienda_1'")),
              QStringList{"Fresh 1"});
}

// A second run of a finished year is refused before anything changes: no backup, no
// restore box, the window still Connected.
TEST_F(RunWindow, AFinishedYearIsRefusedBeforeAnythingAndLeavesTheWindowConnected) {
    closing_year(QStringLiteral("Twice"), {1});
    create_company(QStringLiteral("Twice#2024"));
    open_window();
    connect_to(QStringLiteral("Twice"));
    press_esegui();

    ASSERT_EQ(shown.size(), 2u) << texts_shown().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(shown[1].request.text,
              QStringLiteral("L'anno 2024 di Twice è già stato aperto: il database Twice#2024 "
                             "esiste e la riapertura non viene ripetuta. Nessun database è "
                             "stato modificato."));
    EXPECT_EQ(shown[1].request.buttons, Buttons::Ok);
    EXPECT_EQ(state(), kConnected);
    EXPECT_TRUE(ticked().isEmpty());
    EXPECT_TRUE(events().isEmpty());
    EXPECT_FALSE(QFile::exists(backup_file()));
    EXPECT_EQ(rows(QStringLiteral("Twice#2024"), QStringLiteral("SELECT * FROM AZIENDE")),
              QStringList());
}

// The statement shown is the one that runs, and it has not run yet when shown; names with
// quotes and brackets reach the server as the very database and files they are.
TEST_F(RunWindow, TheRestoreStatementIsShownBeforeItRuns) {
    for (const QString& company : {QStringLiteral("Shown"), QStringLiteral("O'Neil]s")}) {
        SCOPED_TRACE(company.toStdString());
        shown.clear();
        const QString closing = closing_year(company, {1});
        const QString opening = company + QStringLiteral("#2024");
        const QStringList files =
            rows(closing, QStringLiteral("SELECT type_desc, name, physical_name FROM "
                                         "sys.database_files ORDER BY type_desc DESC"));
        ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char('\n')).toStdString();
        const QString data_logical = files[0].section(QLatin1Char('|'), 1, 1);
        const QString log_path = files[1].section(QLatin1Char('|'), 2);
        const QString prefix = log_path.left(
            std::max(log_path.lastIndexOf(QLatin1Char('/')), log_path.lastIndexOf('\\')) + 1);
        const auto quoted = [](QString s) { return s.replace(QLatin1Char('\''), "''"); };
        // Restored under its working name, its files the new year's from the start.
        const QString expected =
            QStringLiteral("RESTORE DATABASE [") + QString(opening).replace("]", "]]") +
            QStringLiteral("~riapertura] FROM DISK = N'") + quoted(backup_file()) +
            QStringLiteral("' WITH FILE = 1, MOVE N'") + quoted(data_logical) +
            QStringLiteral("' TO N'") +
            quoted(prefix + QString(data_logical).replace("2023", "2024")) +
            QStringLiteral("', MOVE N'") + quoted(closing) + QStringLiteral("_Log' TO N'") +
            quoted(prefix + opening) + QStringLiteral("_log.ldf', NOUNLOAD, STATS = 10");

        open_window();
        connect_to(company);
        bool existed_when_shown = true;
        on_box = [&](const app::MessageBoxRequest& request) {
            if (request.text.startsWith(QLatin1String("RESTORE")))
                existed_when_shown = database_exists(opening + QStringLiteral("~riapertura"));
        };
        press_esegui();
        on_box = nullptr;

        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[1].request.text, expected);
        EXPECT_EQ(shown[1].request.icon, Icon::None);
        EXPECT_EQ(shown[1].request.title, QString());
        EXPECT_FALSE(existed_when_shown);
        EXPECT_EQ(shown.back().request.text,
                  QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"));
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT Ragione_Sociale1 FROM AZIENDE WHERE "
                                               "ID_Azienda = 'Azienda_1'")),
                  QStringList{company + QStringLiteral(" 1")});
        EXPECT_EQ(rows(opening, QStringLiteral("SELECT TipoMov FROM MOV_MAG")),
                  QStringList{"RIAPERTURA"});
    }
}

TEST_F(RunWindow, TheBackupDeviceIsRegisteredOncePerPath) {
    for (const QString& company : {QStringLiteral("DevA"), QStringLiteral("DevB")}) {
        closing_year(company, {});
        open_window();
        connect_to(company);
        press_esegui();
        ASSERT_EQ(shown.back().request.text,
                  QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"));
        shown.clear();
    }
    EXPECT_EQ(rows(QStringLiteral("master"),
                   QStringLiteral("SELECT name, type_desc, physical_name FROM sys.backup_devices "
                                  "WHERE physical_name = N'%1'")
                       .arg(backup_file())),
              QStringList{backup_file() + QStringLiteral("|DISK|") + backup_file()});
}

} // namespace
