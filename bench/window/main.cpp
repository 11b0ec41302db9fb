// The reopening run through the real window, as the benchmark times it: the window opens
// on the platform Qt is given (Xvfb or offscreen), Connetti is pressed, the company picked
// and ESEGUI pressed; every box is answered as the operator would (Yes, OK) and written to
// standard error as the batch front end writes it. Exit code 0 once the completion box has
// been shown.
//
//   riapertura-bench-window --config FILE --server ADDR --port PORT --temp DIR --company NAME
#include "app/frmRiapri.h"
#include "app/translation.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

namespace {

QString option(const QStringList& args, const QString& name) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("riapertura"));
    const auto italian = app::install_italian_translation();
    const QStringList args = application.arguments();
    QTextStream err(stderr);
    run::Settings settings;
    try {
        settings = app::load_settings(option(args, QStringLiteral("--config")));
    } catch (const app::SettingsError& error) {
        err << "riapertura-bench-window: " << error.message() << '\n';
        return 2;
    }
    const QString company = option(args, QStringLiteral("--company"));
    const run::SystemClock clock;
    app::frmRiapri window(settings, clock,
                          app::WindowOptions{option(args, QStringLiteral("--server")),
                                             option(args, QStringLiteral("--port")),
                                             option(args, QStringLiteral("--temp"))});
    bool completed = false;
    window.set_message_box_presenter([&](const app::MessageBoxRequest& request) {
        QString text = request.text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const bool question = request.buttons == run::Buttons::YesNo;
        err << (request.title.isEmpty() ? QStringLiteral("riapertura") : request.title) << " "
            << text << (question ? " -> sì\n" : "\n");
        err.flush();
        if (text == QLatin1String("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"))
            completed = true;
        return question ? run::Answer::Yes : run::Answer::Ok;
    });
    window.set_program_end([] { QCoreApplication::exit(1); });
    window.show();
    QTimer::singleShot(0, &window, [&] {
        window.findChild<QPushButton*>(QStringLiteral("cmdConnetti"))->click();
        auto* companies = window.findChild<QComboBox*>(QStringLiteral("cmbAzienda"));
        const int index = companies->findText(company);
        if (index < 0) {
            err << "riapertura-bench-window: the company list has no " << company << '\n';
            QCoreApplication::exit(1);
            return;
        }
        companies->setCurrentIndex(index);
        window.findChild<QPushButton*>(QStringLiteral("cmd"))->click();
        QCoreApplication::exit(completed ? 0 : 1);
    });
    return application.exec();
}
