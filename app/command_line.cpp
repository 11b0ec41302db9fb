#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace app {

UsageError::UsageError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

QString usage_text() {
    return QStringLiteral(
        "usage: riapertura [--server ADDR] [--port PORT] [--temp DIR] [--config FILE]\n"
        "       riapertura --batch --company NAME [--server ADDR] [--port PORT] [--temp DIR]\n"
        "                  [--log] [--yes] [--rehearsal] [--report DIR] [--config FILE]\n"
        "       riapertura --batch --list [--server ADDR] [--port PORT] [--config FILE]\n"
        "       riapertura -h | --help | --version\n");
}

QString help_text(const QString& user_settings_file) {
    return usage_text() +
           QStringLiteral(
               "\n"
               "Opens a company's new accounting year on Microsoft SQL Server Express: the\n"
               "closing year's backup, its restore as the new year's, and the steps of every\n"
               "active company. Without --batch it opens its window, which needs a display.\n"
               "\n"
               "options:\n"
               "  --batch          run without a window: captions to standard output, the\n"
               "                   messages to standard error\n"
               "  --company NAME   the company to open, the database NAME#<closing year>\n"
               "  --list           list the companies and years on the server (implies --batch)\n"
               "  --yes            answer Yes to the run's questions (without it: No)\n"
               "  --log            append every caption to dati/tmp/log_Riapertura_<year>.txt\n"
               "  --rehearsal      rehearse the opening in <company>#<new year>_prova, dropped\n"
               "                   at its end; nothing else changes\n"
               "  --report DIR     write the verification report into DIR (default dati/tmp)\n"
               "  --server ADDR    the server's address (default 127.0.0.1)\n"
               "  --port PORT      the server's TCP port, 1 to 65535 (default 1433)\n"
               "  --temp DIR       the folder of the backup file, seen by server and program\n"
               "                   (default: the system's temporary folder)\n"
               "  --config FILE    the settings file\n"
               "  -h, --help       this text\n"
               "  --version        the program's version\n"
               "\n"
               "exit codes:\n"
               "  0  the run ended with its completion message, or the list was printed\n"
               "  1  the run stopped anywhere else\n"
               "  2  the command line is wrong, or the window was asked for without a display\n"
               "  3  the run completed, but its verification found differences\n"
               "  4  the run completed, but the closing year could not be given back (left\n"
               "     read-only or single-user; the message says what to run on the server);\n"
               "     4 wins over 3\n"
               "\n"
               "settings: the file --config names, else $RIAPERTURA_CONFIG, else\n"
               "  %1\n")
               .arg(user_settings_file);
}

QString version_text() {
    return QStringLiteral("riapertura " RIAPERTURA_VERSION "\n");
}

QString missing_display() {
#if defined(_WIN32) || defined(__APPLE__)
    return {};
#else
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return {};
    return QStringLiteral("riapertura: nessuno schermo su cui aprire la finestra (né DISPLAY né "
                          "WAYLAND_DISPLAY sono impostate); --batch funziona senza, --help "
                          "spiega come");
#endif
}

namespace {

// The options and where each one's value goes, in one table each: the parser and
// option_names() read the same ones.
auto value_options(CommandLine& line) {
    return std::to_array<std::pair<const char*, QString*>>({
        {"--company", &line.company}, {"--server", &line.server}, {"--port", &line.port},
        {"--temp", &line.temp},       {"--config", &line.config}, {"--report", &line.report},
    });
}

auto flag_options(CommandLine& line) {
    return std::to_array<std::pair<const char*, bool*>>({
        {"--batch", &line.batch}, {"--list", &line.list}, {"--yes", &line.yes},
        {"--log", &line.log},     {"--rehearsal", &line.rehearsal},
        {"-h", &line.help},       {"--help", &line.help}, {"--version", &line.version},
    });
}

template <typename Options>
auto option_target(const Options& options, const QString& name) {
    for (const auto& [option, target] : options)
        if (name == QLatin1String(option))
            return target;
    return decltype(options.front().second){nullptr};
}

QString* value_option(CommandLine& line, const QString& name) {
    return option_target(value_options(line), name);
}

bool* flag_option(CommandLine& line, const QString& name) {
    return option_target(flag_options(line), name);
}

// A port is a number from 1 to 65535; the driver would take 65536 + P as P.
void check_port(const QString& port) {
    bool ok = false;
    const int value = port.toInt(&ok);
    const bool digits = !port.isEmpty() && std::all_of(port.begin(), port.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (!digits || !ok || value < 1 || value > 65535)
        throw UsageError(
            QStringLiteral("--port vuole un numero di porta da 1 a 65535, non \"%1\"").arg(port));
}

// The backup file's name is joined to the folder directly, so the folder ends in a
// separator: the one it already uses, else the platform's.
QString with_closing_separator(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
        return folder;
    if (folder.contains(QLatin1Char('\\')))
        return folder + QLatin1Char('\\');
    if (folder.contains(QLatin1Char('/')))
        return folder + QLatin1Char('/');
#ifdef _WIN32
    return folder + QLatin1Char('\\');
#else
    return folder + QLatin1Char('/');
#endif
}

} // namespace

QStringList option_names() {
    CommandLine line;
    QStringList names;
    for (const auto& option : value_options(line))
        names << QLatin1String(option.first);
    for (const auto& option : flag_options(line))
        names << QLatin1String(option.first);
    return names;
}

CommandLine parse_command_line(const QStringList& arguments) {
    CommandLine line;
    bool company_given = false;
    bool port_given = false;
    bool report_given = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> inline_value;
        if (const qsizetype equals = name.indexOf(QLatin1Char('='));
            name.startsWith(QLatin1String("--")) && equals > 0) {
            inline_value = name.mid(equals + 1);
            name = name.left(equals);
        }
        if (QString* target = value_option(line, name)) {
            if (inline_value) {
                *target = *inline_value;
            } else if (i + 1 < arguments.size()) {
                *target = arguments[++i];
            } else {
                throw UsageError(QStringLiteral("%1 vuole un valore").arg(name));
            }
            company_given = company_given || target == &line.company;
            port_given = port_given || target == &line.port;
            report_given = report_given || target == &line.report;
        } else if (bool* flag = flag_option(line, name); flag && !inline_value) {
            *flag = true;
        } else if (name.startsWith(QLatin1Char('-'))) {
            throw UsageError(QStringLiteral("opzione sconosciuta %1").arg(arguments[i]));
        } else {
            throw UsageError(QStringLiteral("argomento inatteso %1").arg(arguments[i]));
        }
    }
    if (line.help || line.version)
        return line;
    if (port_given)
        check_port(line.port);
    line.temp = with_closing_separator(line.temp);
    if (line.list)
        line.batch = true;
    if (!line.batch) {
        if (company_given || line.yes || line.log || report_given || line.rehearsal)
            throw UsageError(QStringLiteral(
                "--company, --yes, --log, --rehearsal e --report vanno con --batch"));
        return line;
    }
    if (!company_given && !line.list)
        throw UsageError(QStringLiteral("--batch vuole --company NOME oppure --list"));
    if (line.rehearsal && line.list)
        throw UsageError(QStringLiteral("--rehearsal va con --company, non con --list"));
    if (report_given && line.report.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--report vuole una cartella"));
    return line;
}

} // namespace app
