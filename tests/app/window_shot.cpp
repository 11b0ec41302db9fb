// Saves a picture of the window: window_shot FILE.png [--config FILE --server A --port P
// [--company NAME --yes --temp DIR]]. With a settings file it presses Connetti first, to show
// the lists filled; with --yes it then runs ESEGUI on the company, answering every box, to
// show the window after a run.
#include "app/command_line.h"
#include "app/frmRiapri.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("riapertura"));
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    const QString path = arguments.takeFirst();
    // --company and --yes are this tool's own here: the program takes them only with --batch.
    const bool run = arguments.removeAll(QStringLiteral("--yes")) > 0;
    QString company;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--company"));
        at >= 0 && at + 1 < arguments.size()) {
        company = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    const app::CommandLine line = app::parse_command_line(arguments);

    app::Settings settings;
    settings.password = QStringLiteral("unused");
    if (!line.config.isEmpty())
        settings = app::load_settings(line.config);
    const run::SystemClock system_clock;
    const run::FixedClock in_the_new_year(
        QDateTime(QDate(settings.years.opening(), 3, 2), QTime(9, 0)));
    const run::Clock& clock =
        line.config.isEmpty() ? static_cast<const run::Clock&>(in_the_new_year) : system_clock;

    app::frmRiapri window(settings, clock, app::WindowOptions{line.server, line.port, line.temp});
    window.show();
    if (!line.config.isEmpty())
        window.findChild<QPushButton*>(QStringLiteral("cmdConnetti"))->click();
    if (!line.config.isEmpty() && run) {
        window.set_message_box_presenter([](const app::MessageBoxRequest& request) {
            return request.buttons == run::Buttons::YesNo ? run::Answer::Yes : run::Answer::Ok;
        });
        if (!company.isEmpty())
            window.findChild<QComboBox*>(QStringLiteral("cmbAzienda"))->setCurrentText(company);
        window.findChild<QPushButton*>(QStringLiteral("cmd"))->click();
    }
    QTimer::singleShot(300, &window, [&] {
        const bool saved = window.grab().save(path);
        application.exit(saved ? 0 : 1);
    });
    return application.exec();
}
