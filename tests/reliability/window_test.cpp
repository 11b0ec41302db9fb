// The window's run under the same faults and the same secret: what the operator sees (the
// boxes, the event list, every label and field) never holds the password, and a run whose
// connection drops never ends with the completion message.
#include "app/frmRiapri.h"
#include "small_company.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace reliability {
namespace {

const QString kPassword = QStringLiteral("Fin;est{ra'=Pw4 z");
const QString kCompany = QStringLiteral("FINESTRA");

struct WindowRun {
    QStringList boxes; // every box's title and text
    QStringList seen;  // the event list, every label and every field, as they end
};

WindowRun run_in_window(const test_support::Standin& server, const QString& folder) {
    run::Settings settings;
    settings.connection.password = kPassword;
    settings.connection.driver = test_support::Standin::driver();
    settings.years.closing = test_support::closing_year_today();
    const run::FixedClock clock(
        QDateTime(QDate(test_support::closing_year_today() + 1, 2, 1), QTime(9, 0)));
    app::frmRiapri window(
        std::move(settings), clock,
        app::WindowOptions{server.address(), QString::number(server.port()), folder});
    WindowRun run;
    window.set_message_box_presenter([&](const app::MessageBoxRequest& request) {
        run.boxes << request.title + QStringLiteral(": ") + request.text;
        return request.buttons == run::Buttons::YesNo ? run::Answer::Yes : run::Answer::Ok;
    });
    window.show();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdConnetti")),
                      Qt::LeftButton);
    auto* companies = window.findChild<QComboBox*>(QStringLiteral("cmbAzienda"));
    companies->setCurrentIndex(companies->findText(kCompany));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmd")), Qt::LeftButton);

    const QAbstractItemModel* events =
        window.findChild<QAbstractItemView*>(QStringLiteral("lstEventi"))->model();
    for (int i = 0; i < events->rowCount(); ++i)
        run.seen << events->index(i, 0).data().toString();
    for (const QLabel* label : window.findChildren<QLabel*>())
        run.seen << label->text();
    for (const QLineEdit* field : window.findChildren<QLineEdit*>())
        run.seen << field->text();
    run.seen << window.windowTitle();
    return run;
}

TEST(Window, ARunShowsNoPasswordAndClaimsNoSuccessAfterAFault) {
    for (const StepFault& c : step_faults(kCompany)) {
        SCOPED_TRACE(c.what);
        test_support::Standin server(test_support::StandinOptions{kPassword, {}, {}});
        load_company(server, kCompany);
        const test_support::Snapshot before =
            test_support::snapshot(server, closing_name(kCompany));
        server.restart(c.fault);
        QTemporaryDir temp;
        const WindowRun run = run_in_window(server, temp.path() + QLatin1Char('/'));

        const QString boxes = run.boxes.join(QLatin1Char('\n'));
        EXPECT_EQ(boxes.contains(QString::fromUtf8(kCompletion)), c.completes) << boxes;
        if (!c.completes) {
            EXPECT_TRUE(boxes.contains(QStringLiteral("ERRORE GENERALE, contattare "
                                                      "l'assistenza! ")))
                << boxes;
        }
        EXPECT_FALSE(boxes.contains(kPassword)) << boxes;
        EXPECT_FALSE(run.seen.join(QLatin1Char('\n')).contains(kPassword));
        EXPECT_GT(run.seen.size(), 10);

        server.restart();
        EXPECT_EQ(test_support::snapshot(server, closing_name(kCompany)), before);
    }
}

} // namespace
} // namespace reliability
