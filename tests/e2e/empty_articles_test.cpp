// A closing year whose article register is empty: the first stock recomputation reports
// "Nessun Movimento trovato!" and closes the window, and the run stops right there, in the
// batch front end and in the window alike.
#include "app/frmRiapri.h"
#include "batch_program.h"
#include "company_fixture.h"
#include "database_dump.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

class EmptyArticles : public CompanySuite {
protected:
    // The suite shares one server: each test has a company of its own.
    void prepare(const QString& company) {
        Y = e2e::closing_year_today();
        closing = create_company(company + QStringLiteral("#%1").arg(Y));
        opening = company + QStringLiteral("#%1").arg(Y + 1);
        sql(closing,
            e2e::script_for_year(QStringLiteral(RIAPERTURA_E2E_DIR "/two_companies.sql"), Y) +
                QStringLiteral("\nGO\nDELETE FROM ANAG_ART\n"));
        closing_before = e2e::dump_database(standin(), closing);
        ASSERT_FALSE(closing_before.value(QStringLiteral("MOV_MAG")).isEmpty());
    }

    // Nothing after the recomputation ran: the new year is the restored closing year.
    void expect_new_year_as_restored() {
        EXPECT_EQ(e2e::dump_database(standin(), closing), closing_before);
        EXPECT_EQ(e2e::dump_database(standin(), opening), closing_before);
    }

    int Y = 0;
    QString closing, opening;
    e2e::Dump closing_before;
};

const QString kQuestion =
    QStringLiteral("Prima di continuare è preferibile scollegare tutti gli utenti\r\nContinuare?");

TEST_F(EmptyArticles, TheBatchRunStopsAfterTheMessageAndExitsWithOne) {
    prepare(QStringLiteral("VUOTA"));
    const e2e::BatchProgram program(standin(), Y);
    const e2e::BatchResult result = program.run(QStringLiteral("VUOTA"));
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, QStringList{"ripristino magazzino azienda n. 1 in corso..."});

    QStringList boxes = result.err.split(QLatin1Char('\n'));
    ASSERT_EQ(boxes.size(), 5) << result.err.toStdString();
    EXPECT_TRUE(boxes[2].startsWith(QStringLiteral("riapertura [none] RESTORE DATABASE [") +
                                    opening + QLatin1Char(']')))
        << boxes[2].toStdString();
    boxes[2] = QStringLiteral("<restore>");
    EXPECT_EQ(boxes, QStringList({"Tarvin [exclamation] Prima di continuare è preferibile "
                                  "scollegare tutti gli utenti",
                                  "Continuare? -> yes", "<restore>",
                                  "Riapertura [exclamation] Nessun Movimento trovato!", ""}));
    expect_new_year_as_restored();
}

TEST_F(EmptyArticles, TheWindowClosesAndTheProgramEndsWithNoFurtherBox) {
    prepare(QStringLiteral("FINESTRA"));
    app::Settings settings;
    settings.password = standin().password();
    settings.driver = test_support::Standin::driver();
    settings.years.closing = Y;
    const server::FixedClock clock(QDateTime(QDate(Y + 1, 6, 1), QTime(9, 0)));
    QTemporaryDir temp;
    app::frmRiapri window(settings, clock,
                          app::WindowOptions{standin().address(), QString::number(standin().port()),
                                             temp.path() + QLatin1Char('/')});
    std::vector<app::MessageBoxRequest> boxes;
    window.set_message_box_presenter([&](const app::MessageBoxRequest& request) {
        boxes.push_back(request);
        return request.buttons == server::Buttons::YesNo ? server::Answer::Yes : server::Answer::Ok;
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
    EXPECT_EQ(boxes[2].icon, server::Icon::Exclamation);
    EXPECT_EQ(boxes[2].buttons, server::Buttons::Ok);

    EXPECT_EQ(program_ends, 1);
    EXPECT_TRUE(window.closed());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.cnCondivisa().is_open());
    const QListWidget* events = window.findChild<QListWidget*>(QStringLiteral("lstEventi"));
    ASSERT_GT(events->count(), 0);
    EXPECT_EQ(events->item(events->count() - 1)->text(),
              QStringLiteral("ripristino magazzino azienda n. 1 in corso..."));
    expect_new_year_as_restored();
}

} // namespace
