// The window's "Prova" box, and the closing year read-only while the run reads it: a client
// writing to it right after the backup.
#include "run_fixture.h"

#include "app/report_dialog.h"
#include "yearopen/verification.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

namespace {

class RunReadOnly : public RunSuite {
protected:
    void tick_prova(bool ticked = true) {
        auto* box = find<QCheckBox>("chkProva");
        ASSERT_EQ(box->text(), QStringLiteral("Prova"));
        if (box->isChecked() != ticked)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        ASSERT_EQ(box->isChecked(), ticked);
    }
    // The natives of a write to `database` from another client; empty when it was taken.
    std::vector<std::int32_t> try_write(const QString& database) {
        db::Connection client = connect(database);
        try {
            client.execute(QStringLiteral("UPDATE ANAG_ART SET Giacenza1 = 99"));
        } catch (const db::Error& e) {
            std::vector<std::int32_t> out;
            for (const db::Diagnostic& d : e.records())
                out.push_back(d.native);
            return out;
        }
        return {};
    }
    QStringList access(const QString& database) {
        return test_support::access_state(standin(), database);
    }
};

// Another client writes to the closing year between the backup and the steps' reads (the
// restore's box comes after the backup): it is refused, it can still read, and the new
// year's register agrees with its opening movements. The closing year is writable again
// at the end.
TEST_F(RunReadOnly, AWriteToTheClosingYearRightAfterTheBackupIsRefused) {
    const QString closing = closing_year(QStringLiteral("Scrive"), {1});
    open_window();
    connect_to(QStringLiteral("Scrive"));
    std::vector<std::int32_t> refused;
    QStringList read_meanwhile;
    on_box = [&](const app::MessageBoxRequest& request) {
        if (!request.text.startsWith(QStringLiteral("RESTORE DATABASE")))
            return;
        refused = try_write(closing);
        read_meanwhile = rows(closing, QStringLiteral("SELECT Giacenza1 FROM ANAG_ART"));
    };
    press_esegui();
    on_box = nullptr;

    EXPECT_EQ(refused, std::vector<std::int32_t>{3906});
    EXPECT_EQ(read_meanwhile, QStringList{QStringLiteral("5")});
    EXPECT_TRUE(texts_shown().contains(
        QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE")))
        << texts_shown().join(QLatin1Char('\n')).toStdString();
    const QString opening = QStringLiteral("Scrive#2024");
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Qta FROM MOV_MAG WHERE TipoMov = N'RIAPERTURA'")),
              QStringList{QStringLiteral("5")});
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT Giacenza1 FROM ANAG_ART")),
              QStringList{QStringLiteral("5")});
    EXPECT_EQ(access(opening), QStringList{QStringLiteral("MULTI_USER|False")});
    EXPECT_EQ(access(closing), QStringList{QStringLiteral("MULTI_USER|False")});
    EXPECT_EQ(try_write(closing), std::vector<std::int32_t>{});
}

// A company whose database name already holds the 128 characters SQL Server allows: its
// rehearsal database would need six more, so the operator is told so before anything runs.
TEST_F(RunReadOnly, ProvaOfACompanyWithALongestNameSaysWhyItCannotRun) {
    const QString company = QStringLiteral("L") + QString(122, QLatin1Char('x'));
    const QString closing = create_company(company + QStringLiteral("#2023"));
    ASSERT_EQ(closing.size(), 128);
    sql(closing, QStringLiteral("INSERT INTO AZIENDE (ID_Azienda, Ragione_Sociale1, Attivata) "
                                "VALUES (N'Azienda_1', N'Lunga 1', 1)"));
    open_window();
    connect_to(company);
    tick_prova();
    press_esegui();

    const QStringList texts = texts_shown();
    ASSERT_EQ(texts.size(), 1) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(texts.front(), QStringLiteral("Il nome del database %1#2024_prova supera i 128 "
                                            "caratteri che SQL Server ammette: la prova di "
                                            "riapertura non è possibile per questa azienda. "
                                            "Nessun database è stato modificato.")
                                 .arg(company));
    EXPECT_TRUE(database_exists(closing));
    EXPECT_FALSE(database_exists(company + QStringLiteral("#2024")));
    EXPECT_EQ(access(closing), QStringList{QStringLiteral("MULTI_USER|False")});
    EXPECT_TRUE(find<QPushButton>("cmd")->isEnabled());
}

// "Prova" ticked: the run goes into <company>#2024_prova, the report says it was a
// rehearsal, and afterwards neither that database nor the new year's exists; the closing
// year was never read-only, so the same client's write is taken during the run. ESEGUI is
// enabled again for the opening itself.
TEST_F(RunReadOnly, ProvaRehearsesTheOpeningAndLeavesNoDatabase) {
    const QString closing = closing_year(QStringLiteral("Prova"), {1, 2});
    open_window();
    connect_to(QStringLiteral("Prova"));
    tick_prova();
    std::vector<std::int32_t> refused{-1};
    QStringList during;
    bool prova_usable = true;
    on_box = [&](const app::MessageBoxRequest& request) {
        if (request.text.startsWith(QStringLiteral("RESTORE DATABASE"))) {
            prova_usable = find<QCheckBox>("chkProva")->isEnabled();
            refused = try_write(closing);
            sql(closing, QStringLiteral("UPDATE ANAG_ART SET Giacenza1 = 5"));
        }
        if (request.text.startsWith(QStringLiteral("Prova di riapertura per L'azienda")))
            during = rows(QStringLiteral("master"),
                          QStringLiteral("SELECT name FROM sys.databases WHERE name LIKE "
                                         "N'Prova#2024%'"));
    };
    std::optional<yearopen::verification::Reconciliation> report;
    window->set_report_presenter(
        [&](const yearopen::verification::Reconciliation& r, const QString&) { report = r; });
    press_esegui();
    on_box = nullptr;

    const QStringList texts = texts_shown();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.front().startsWith(QStringLiteral("Prova di riapertura: il nuovo esercizio "
                                                        "viene aperto nel database Prova#2024_prova")))
        << texts.front().toStdString();
    EXPECT_EQ(texts.filter(QStringLiteral("Prova di riapertura per L'azienda: Prova ")).size(), 2);
    EXPECT_TRUE(texts.back().startsWith(QStringLiteral("PROVA DI APERTURA NUOVO ESERCIZIO ESEGUITA")))
        << texts.back().toStdString();
    EXPECT_EQ(refused, std::vector<std::int32_t>{}) << "a rehearsal keeps nobody from writing";
    EXPECT_FALSE(prova_usable) << "the box is settled while the run goes";
    EXPECT_EQ(during, QStringList{QStringLiteral("Prova#2024_prova")});
    EXPECT_FALSE(database_exists(QStringLiteral("Prova#2024_prova")));
    EXPECT_FALSE(database_exists(QStringLiteral("Prova#2024")));
    EXPECT_EQ(access(closing), QStringList{QStringLiteral("MULTI_USER|False")});
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->rehearsal);
    EXPECT_EQ(report->new_database, QStringLiteral("Prova#2024_prova"));
    EXPECT_TRUE(find<QPushButton>("cmd")->isEnabled());

    // Then the opening itself, from the same window.
    tick_prova(false);
    shown.clear();
    press_esegui();
    EXPECT_TRUE(texts_shown().contains(
        QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE")))
        << texts_shown().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(database_exists(QStringLiteral("Prova#2024")));
    EXPECT_FALSE(database_exists(QStringLiteral("Prova#2024_prova")));
}

// The window at the end of a run shows the report's dialog itself: its verdict, and "Salva
// PDF" writing the PDF where the operator chose.
TEST_F(RunReadOnly, TheWindowShowsTheReportDialogAtTheEndOfARun) {
    closing_year(QStringLiteral("Dialogo"), {1});
    open_window();
    connect_to(QStringLiteral("Dialogo"));
    window->set_report_presenter(nullptr); // the window's own dialog
    const QString chosen = temp.filePath(QStringLiteral("verifica-scelta.pdf"));
    QString verdict, proposed;
    bool seen = false;
    // The dialog is modal: the operator's hand reaches it from the event loop it runs.
    QTimer hand;
    hand.setInterval(20);
    QObject::connect(&hand, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<app::ReportDialog*>(QApplication::activeModalWidget());
        if (!dialog || seen)
            return;
        seen = true;
        verdict = dialog->findChild<QLabel*>(QStringLiteral("lblVerdetto"))->text();
        dialog->set_path_chooser([&](const QString& offered) {
            proposed = offered;
            return chosen;
        });
        QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
        dialog->reject();
    });
    hand.start();
    press_esegui();
    hand.stop();

    ASSERT_TRUE(seen) << "no report dialog";
    EXPECT_EQ(verdict, QStringLiteral("Verifica superata"));
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("verifica_Riapertura_2024_Dialogo.pdf")))
        << proposed.toStdString();
    QFile pdf(chosen);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.read(5), QByteArray("%PDF-"));
}

} // namespace
