#include "app/batch.h"
#include "app/command_line.h"
#include "app/frmRiapri.h"
#include "app/platform.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "app/translation.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTextStream>
#include <cstdlib>
#include <utility>

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace {

// A core image would hold the server password: the program leaves none, and no other
// process of the user may read its memory.
void keep_memory_private() {
#ifdef __linux__
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

using app::platform::Stream;

// Text for the console that started the program, or wherever its output was sent.
struct Console {
    Console() { app::platform::use_parent_console(); }
    std::unique_ptr<QIODevice> out_device = app::platform::standard_stream(Stream::Output);
    std::unique_ptr<QIODevice> err_device = app::platform::standard_stream(Stream::Error);
    QTextStream out{out_device.get()};
    QTextStream err{err_device.get()};
};

// Qt ends the program (abort, exit 134) when its display does not answer, a DISPLAY
// with no server behind it for one. While the application starts, its messages wait
// here: a fatal one becomes one line and the exit code of a window asked for where
// there is none; the others go on once it has started.
QtMessageHandler g_handler_before_start = nullptr;
struct MessageAtStart {
    QtMsgType type;
    const char* category; // a logging category's name lives as long as the program
    QString text;
};
QList<MessageAtStart> g_messages_at_start;

void message_at_start(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // The platform plugin's own words say why ("could not connect to display :1").
        QString reason = text.section(QLatin1Char('\n'), 0, 0).trimmed();
        for (const MessageAtStart& message : std::as_const(g_messages_at_start)) {
            if (message.category &&
                QLatin1String(message.category).startsWith(QLatin1String("qt.qpa"))) {
                reason = message.text.section(QLatin1Char('\n'), 0, 0).trimmed();
                break;
            }
        }
        {
            Console console; // in the console's own encoding, as every other message
            console.err << QStringLiteral("riapertura: la finestra non si può aprire qui (")
                        << reason << QStringLiteral("); --batch funziona senza\n");
        }
        std::_Exit(app::kExitUsage);
    }
    g_messages_at_start.append({type, context.category, text});
}

int run_window(int argc, char** argv, const app::CommandLine& line) {
    g_handler_before_start = qInstallMessageHandler(message_at_start);
    QApplication application(argc, argv);
    qInstallMessageHandler(g_handler_before_start);
    for (const MessageAtStart& message : std::as_const(g_messages_at_start))
        if (g_handler_before_start)
            g_handler_before_start(message.type,
                                   QMessageLogContext(nullptr, 0, nullptr, message.category),
                                   message.text);
    application.setApplicationName(QStringLiteral("riapertura"));
    const auto italian = app::install_italian_translation();
    const run::SystemClock clock;
    const QString path = app::settings_path(line.config);
    // The first start asks for the connection instead of sending the operator to a file.
    if (!QFileInfo::exists(path) &&
        !app::ask_first_settings(path, line.server, line.port, clock.today().year() - 1))
        return app::kExitStopped;
    run::Settings settings;
    try {
        settings = app::load_settings(path);
    } catch (const app::SettingsError& error) {
        Console().err << "riapertura: " << error.message() << '\n';
        QMessageBox::critical(nullptr, application.applicationName(), error.message());
        return app::kExitStopped;
    }
    const app::WindowOptions options{line.server.isEmpty() ? settings.connection.address : line.server,
                                     line.port.isEmpty() ? settings.connection.port : line.port, line.temp};
    app::frmRiapri window(std::move(settings), clock, options);
    window.show();
    return application.exec();
}

} // namespace

int main(int argc, char** argv) {
    keep_memory_private();
    app::CommandLine line;
    try {
        line = app::parse_command_line(app::platform::arguments(argc, argv));
    } catch (const app::UsageError& error) {
        Console().err << "riapertura: " << error.message() << '\n' << app::usage_text();
        return app::kExitUsage;
    }
    if (line.help) {
        Console().out << app::help_text(QDir::toNativeSeparators(
            QDir(app::platform::settings_folder()).filePath(QStringLiteral("riapertura.ini"))));
        return app::kExitDone;
    }
    if (line.version) {
        Console().out << app::version_text();
        return app::kExitDone;
    }
    if (!line.batch) {
        if (const QString missing = app::missing_display(); !missing.isEmpty()) {
            Console().err << missing << '\n';
            return app::kExitUsage;
        }
        return run_window(argc, argv, line);
    }

#ifndef _WIN32
    // The report's PDF lays out text, which needs a GUI application; the batch front end
    // needs no display for it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Standard error carries the run's message boxes; Qt's own diagnostics stay out of it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            QTextStream(stderr) << text << '\n';
    });
    QGuiApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("riapertura"));
    Console console;
    const run::SystemClock clock;
    return app::run_batch(line, clock, console.out, console.err);
}
