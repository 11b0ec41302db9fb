// Saves a picture of the window: window_shot FILE.png [--config FILE --server A --port P
// [--company NAME --yes --temp DIR [--shot-at TEXT]]]. With a settings file it presses
// Connetti first, to show the lists filled; with --yes it then runs ESEGUI on the company,
// answering every box, to show the window after a run. With --shot-at the picture is taken
// during the run instead, as soon as the words under the progress bar begin with TEXT.
#include "app/command_line.h"
#include "app/frmRiapri.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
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
    const auto take_value = [&arguments](const QString& option) {
        QString value;
        if (const qsizetype at = arguments.indexOf(option); at >= 0 && at + 1 < arguments.size()) {
            value = arguments.at(at + 1);
            arguments.remove(at, 2);
        }
        return value;
    };
    const QString company = take_value(QStringLiteral("--company"));
    const QString shot_at = take_value(QStringLiteral("--shot-at"));
    const app::CommandLine line = app::parse_command_line(arguments);

    run::Settings settings;
    settings.connection.password = QStringLiteral("unused");
    if (!line.config.isEmpty())
        settings = app::load_settings(line.config);
    const run::SystemClock system_clock;
    const run::FixedClock in_the_new_year(
        QDateTime(QDate(settings.years.opening(), 3, 2), QTime(9, 0)));
    const run::Clock& clock =
        line.config.isEmpty() ? static_cast<const run::Clock&>(in_the_new_year) : system_clock;

    app::frmRiapri window(settings, clock, app::WindowOptions{line.server, line.port, line.temp});
    window.show();
    // The run takes the window's events as it goes, so this timer looks at it meanwhile.
    bool saved = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        const auto* words = window.findChild<QLabel*>(QStringLiteral("lblAvanzamento"));
        if (words && words->text().startsWith(shot_at)) {
            watch.stop();
            saved = window.grab().save(path);
        }
    });
    if (!shot_at.isEmpty())
        watch.start();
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
        if (shot_at.isEmpty())
            saved = window.grab().save(path);
        application.exit(saved ? 0 : 1);
    });
    return application.exec();
}
