#include "app/command_line.h"

#include <algorithm>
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
        "       riapertura --batch --list [--server ADDR] [--port PORT] [--config FILE]\n");
}

namespace {

template <typename T, std::size_t N>
T* option_target(const std::pair<const char*, T*> (&options)[N], const QString& name) {
    for (const auto& [option, target] : options)
        if (name == QLatin1String(option))
            return target;
    return nullptr;
}

QString* value_option(CommandLine& line, const QString& name) {
    const std::pair<const char*, QString*> options[] = {
        {"--company", &line.company}, {"--server", &line.server}, {"--port", &line.port},
        {"--temp", &line.temp},       {"--config", &line.config},
        {"--report", &line.report},
    };
    return option_target(options, name);
}

bool* flag_option(CommandLine& line, const QString& name) {
    const std::pair<const char*, bool*> flags[] = {
        {"--batch", &line.batch}, {"--list", &line.list}, {"--yes", &line.yes},
        {"--log", &line.log},     {"--help", &line.help}, {"--rehearsal", &line.rehearsal},
    };
    return option_target(flags, name);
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
            QStringLiteral("--port wants a port number from 1 to 65535, not \"%1\"").arg(port));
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
                throw UsageError(QStringLiteral("%1 needs a value").arg(name));
            }
            company_given = company_given || target == &line.company;
            port_given = port_given || target == &line.port;
            report_given = report_given || target == &line.report;
        } else if (bool* flag = flag_option(line, name); flag && !inline_value) {
            *flag = true;
        } else if (name.startsWith(QLatin1Char('-'))) {
            throw UsageError(QStringLiteral("unknown option %1").arg(arguments[i]));
        } else {
            throw UsageError(QStringLiteral("unexpected argument %1").arg(arguments[i]));
        }
    }
    if (line.help)
        return line;
    if (port_given)
        check_port(line.port);
    line.temp = with_closing_separator(line.temp);
    if (line.list)
        line.batch = true;
    if (!line.batch) {
        if (company_given || line.yes || line.log || report_given || line.rehearsal)
            throw UsageError(QStringLiteral(
                "--company, --yes, --log, --rehearsal and --report go with --batch"));
        return line;
    }
    if (!company_given && !line.list)
        throw UsageError(QStringLiteral("--batch needs --company NAME or --list"));
    if (line.rehearsal && line.list)
        throw UsageError(QStringLiteral("--rehearsal goes with --company, not with --list"));
    if (report_given && line.report.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--report needs a folder"));
    return line;
}

} // namespace app
