#include "app/settings_writer.h"

#include "app/platform.h"
#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace app {

namespace {

QByteArray section_of(const QByteArray& trimmed) {
    return trimmed.mid(1, trimmed.size() - 2).trimmed().toLower();
}

bool is_section(const QByteArray& trimmed) {
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

} // namespace

QByteArray ini_key(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#') ||
        trimmed.startsWith('['))
        return {};
    const qsizetype equals = trimmed.indexOf('=');
    return equals < 0 ? QByteArray() : trimmed.left(equals).trimmed().toLower();
}

QByteArray with_values(const QByteArray& content, const QByteArray& section,
                       const IniValues& values) {
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast(); // the text's last line ending
    const bool crlf = content.contains("\r\n");
    const QByteArray ending = crlf ? "\r" : "";
    std::vector<bool> written(values.size(), false);
    QList<QByteArray> out;
    QByteArray current;
    bool seen = false;
    // What the section lacks, at its end (before the blank lines that close it).
    const auto add_missing = [&] {
        qsizetype at = out.size();
        while (at > 0 && out[at - 1].trimmed().isEmpty())
            --at;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!written[i] && values[i].second) {
                out.insert(at++, values[i].first + '=' + *values[i].second + ending);
                written[i] = true;
            }
        }
    };
    for (const QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (is_section(trimmed)) {
            if (current == section)
                add_missing();
            current = section_of(trimmed);
            seen = seen || current == section;
            out << line;
            continue;
        }
        const QByteArray key = current == section ? ini_key(trimmed) : QByteArray();
        const auto value = std::find_if(values.begin(), values.end(),
                                        [&](const auto& v) { return v.first == key; });
        if (key.isEmpty() || value == values.end()) {
            out << line;
            continue;
        }
        const std::size_t index = static_cast<std::size_t>(value - values.begin());
        if (written[index] || !value->second) {
            written[index] = true;
            continue;
        }
        qsizetype indent = 0;
        while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t'))
            ++indent;
        out << line.left(indent) + value->first + '=' + *value->second +
                   (line.endsWith('\r') ? "\r" : "");
        written[index] = true;
    }
    if (current == section)
        add_missing();
    if (!seen) {
        if (!out.isEmpty() && !out.back().trimmed().isEmpty())
            out << ending;
        out << '[' + section + ']' + ending;
        add_missing();
    }
    return out.join('\n') + '\n';
}

QByteArray quoted_value(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    return '"' + escaped.toUtf8() + '"';
}

QByteArray with_connection_choice(const QByteArray& content, const ConnectionChoice& choice,
                                  const QString& protected_password) {
    const auto text = [](const QString& value) -> std::optional<QByteArray> {
        if (value.trimmed().isEmpty())
            return std::nullopt;
        return quoted_value(value.trimmed());
    };
    const server::Encrypt e = choice.encryption.encrypt;
    const QByteArray encrypt = e == server::Encrypt::No    ? "no"
                               : e == server::Encrypt::Yes ? "yes"
                                                           : "strict";
    std::optional<QByteArray> clear;
    std::optional<QByteArray> sealed;
    if (protected_password.isEmpty())
        clear = quoted_value(choice.password);
    else
        sealed = protected_password.toLatin1();
    const QByteArray with_connection = with_values(
        content, "connection",
        {{"server", text(choice.address)},
         {"port", text(choice.port)},
         {"user", text(choice.user)},
         {"authentication", std::nullopt},
         {"password", clear},
         {"password_protected", sealed},
         {"driver", text(choice.driver)},
         {"encrypt", encrypt},
         {"trust_server_certificate",
          QByteArray(choice.encryption.trust_server_certificate ? "yes" : "no")}});
    return with_values(with_connection, "run",
                       {{"closing_year", QByteArray::number(choice.closing_year)}});
}

void save_connection_choice(const QString& path, const ConnectionChoice& choice) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw SettingsError(
            QStringLiteral("La cartella %1 non può essere creata: le impostazioni non sono "
                           "state salvate.")
                .arg(QDir::toNativeSeparators(folder)));
    QByteArray content;
    if (QFile existing(path); existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            throw SettingsError(QStringLiteral("Il file delle impostazioni %1 non può essere "
                                               "letto (%2): nulla è stato salvato.")
                                    .arg(QDir::toNativeSeparators(path), existing.errorString()));
        content = existing.readAll();
    }
    QString sealed;
    if (platform::protects_secrets()) {
        sealed = platform::protect_secret(choice.password);
        if (sealed.isEmpty())
            throw SettingsError(QStringLiteral("Windows non ha protetto la password: le "
                                               "impostazioni non sono state salvate."));
    }
    const QByteArray text = with_connection_choice(content, choice, sealed);
    QSaveFile out(path);
    const bool written =
        out.open(QIODevice::WriteOnly) &&
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
        out.write(text) == text.size() && out.commit();
    if (!written)
        throw SettingsError(QStringLiteral("Il file delle impostazioni %1 non può essere scritto "
                                           "(%2): nulla è stato salvato.")
                                .arg(QDir::toNativeSeparators(path), out.errorString()));
}

} // namespace app
