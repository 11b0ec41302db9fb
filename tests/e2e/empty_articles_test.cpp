// An article register that is empty when a stock recomputation walks it: the recomputation
// reports "Nessun Movimento trovato!" and closes the window, and the run stops right there,
// in the batch front end and in the window alike.
#include "app/frmRiapri.h"
#include "company_fixture.h"
#include "tests/support/batch_harness.h"
#include "two_companies.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

namespace {

class EmptyArticles : public CompanySuite {
protected:
    // The suite shares one server: each test has a company of its own.
    // `change` runs on the closing year after the fixture; by default it empties ANAG_ART.
    void prepare(const QString& company,
                 const QString& change = QStringLiteral("DELETE FROM ANAG_ART")) {
        Y = test_support::closing_year_today();
        closing = create_company(company + QStringLiteral("#%1").arg(Y));
        opening = company + QStringLiteral("#%1").arg(Y + 1);
        sql(closing, test_support::script_for_year(e2e::two_companies_script(), Y) +
                         QStringLiteral("\nGO\n") + change + QLatin1Char('\n'));
        closing_before = test_support::snapshot(standin(), closing);
        ASSERT_FALSE(closing_before.value(QStringLiteral("MOV_MAG")).isEmpty());
    }

    // Nothing after the recomputation ran: the new year is the restored closing year.
    void expect_new_year_as_restored() {
        EXPECT_EQ(test_support::snapshot(standin(), closing), closing_before);
        EXPECT_EQ(test_support::snapshot(standin(), opening), closing_before);
    }

    // Standard error line by line, the restore's box (which names the server's folders)
    // checked by its start and replaced by "<restore>".
    QStringList stderr_lines(const test_support::BatchResult& result) const {
        QStringList lines = result.err.split(QLatin1Char('\n'));
        for (QString& line : lines)
            if (line.startsWith(QStringLiteral("riapertura [messaggio] RESTORE DATABASE [") + opening +
                                QLatin1Char(']')))
                line = QStringLiteral("<restore>");
        return lines;
    }

    int Y = 0;
    QString closing, opening;
    test_support::Snapshot closing_before;
};

// The boxes of a run stopped by the recomputation's message.
const QStringList kStopped = {
    "Tarvin [attenzione] Prima di continuare è preferibile scollegare tutti gli utenti",
    "Continuare? -> sì", "<restore>", "Riapertura [attenzione] Nessun Movimento trovato!", ""};

const QString kQuestion =
    QStringLiteral("Prima di continuare è preferibile scollegare tutti gli utenti\r\nContinuare?");

TEST_F(EmptyArticles, TheBatchRunStopsAfterTheMessageAndExitsWithOne) {
    prepare(QStringLiteral("VUOTA"));
    const test_support::BatchProgram program(standin(), Y);
    const test_support::BatchResult result = program.run(QStringLiteral("VUOTA"));
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, QStringList{"ripristino magazzino azienda n. 1 in corso..."});

    EXPECT_EQ(stderr_lines(result), kStopped) << result.err.toStdString();
    expect_new_year_as_restored();
}

TEST_F(EmptyArticles, EveryArticleBlockedStopsTheRunAtTheSecondRecomputation) {
    // The new year loses every article to the archive initialisation; the opening loads,
    // read from the closing year, are written and kept, and the accounting copy never runs.
    prepare(QStringLiteral("BLOCCATA"),
            QStringLiteral("UPDATE ANAG_ART SET ArticoloBloccato = -1"));
    const test_support::BatchResult result =
        test_support::BatchProgram(standin(), Y).run(QStringLiteral("BLOCCATA"));
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, QStringList{"ripristino magazzino azienda n. 1 in corso..."} +
                              e2e::article_walk() +
                              QStringList({"sto inizializzando il nuovo archivio...",
                                           "sto resettando i progressivi...",
                                           "sto creando i movimenti di magazzino nel nuovo db"}));
    EXPECT_EQ(stderr_lines(result), kStopped) << result.err.toStdString();

    const auto rows = [&](const char* query) {
        return test_support::query_rows(standin(), opening, QString::fromUtf8(query));
    };
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ANAG_ART"), QStringList{"0"});
    EXPECT_EQ(rows("SELECT Progr_Mov_Mag, CodArt, DEP, Qta FROM MOV_MAG ORDER BY Progr_Mov_Mag"),
              QStringList({"0|VITE-10|01|10", "1|VITE-10|02|4", "2|DADO'5|01|-3", "3|BULL-1|02|6",
                           "4|BLOC|01|3", "5|BLOC|02|2", "6|ANELLO|01|2.5", "7|ANELLO|02|-1.5",
                           "8|SEMI-BL|01|1"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM MOV_CONT"), QStringList{"0"});
    EXPECT_EQ(rows("SELECT Progr_Fatture, Progr_Mov_Mag, Progr_Mov_Cont FROM CONTATORI"),
              QStringList{"0|9|0"});
    EXPECT_EQ(test_support::snapshot(standin(), closing), closing_before);
}

TEST_F(EmptyArticles, TheWindowClosesAndTheProgramEndsWithNoFurtherBox) {
    prepare(QStringLiteral("FINESTRA"));
    run::Settings settings;
    settings.connection.password = standin().password();
    settings.connection.driver = test_support::Standin::driver();
    settings.years.closing = Y;
    const run::FixedClock clock(QDateTime(QDate(Y + 1, 6, 1), QTime(9, 0)));
    QTemporaryDir temp;
    app::frmRiapri window(settings, clock,
                          app::WindowOptions{standin().address(), QString::number(standin().port()),
                                             temp.path() + QLatin1Char('/')});
    std::vector<app::MessageBoxRequest> boxes;
    window.set_message_box_presenter([&](const app::MessageBoxRequest& request) {
        boxes.push_back(request);
        return request.buttons == run::Buttons::YesNo ? run::Answer::Yes : run::Answer::Ok;
    });
    int program_ends = 0;
    window.set_program_end([&] { ++program_ends; });
    window.show();

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdConnetti")),
                      Qt::LeftButton);
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    // The operator picks the company; other tests' companies may be listed too.
    QComboBox* company = window.findChild<QComboBox*>(QStringLiteral("cmbAzienda"));
    ASSERT_GE(company->findText(QStringLiteral("FINESTRA")), 0);
    company->setCurrentIndex(company->findText(QStringLiteral("FINESTRA")));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmd")), Qt::LeftButton);

    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, kQuestion);
    EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("RESTORE DATABASE ")));
    EXPECT_EQ(boxes[2].text, QStringLiteral("Nessun Movimento trovato!"));
    EXPECT_EQ(boxes[2].title, QStringLiteral("Riapertura"));
    EXPECT_EQ(boxes[2].icon, run::Icon::Exclamation);
    EXPECT_EQ(boxes[2].buttons, run::Buttons::Ok);

    EXPECT_EQ(program_ends, 1);
    EXPECT_TRUE(window.closed());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.cnCondivisa().is_open());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr); // the pointer back to the default
    const QAbstractItemModel* events =
        window.findChild<QAbstractItemView*>(QStringLiteral("lstEventi"))->model();
    ASSERT_GT(events->rowCount(), 0);
    EXPECT_EQ(events->index(events->rowCount() - 1, 0).data().toString(),
              QStringLiteral("ripristino magazzino azienda n. 1 in corso..."));
    expect_new_year_as_restored();
}

} // namespace
