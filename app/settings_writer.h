// What the "Impostazioni di collegamento" dialog asks of the operator, and how it is written
// into the settings file (settings.h describes the file):
//
//   [connection]
//   server=192.168.1.10   ; the server's address, which the window starts with
//   port=1433             ; or the name of an instance, found through the SQL Browser
//   user=sa
//   password_protected=…  ; on Windows; elsewhere password="…" in a file only its owner reads
//   driver=ODBC Driver 18 for SQL Server
//   encrypt=yes
//   trust_server_certificate=yes
//   [run]
//   closing_year=2025
#pragma once

#include "server/connection.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace app {

struct ConnectionChoice {
    QString address;
    QString port; // a port, or the name of an instance (as the window's "Porta" box takes)
    QString user = server::kDefaultUser;
    QString password; // never shown, logged or traced
    QString driver;
    server::Encryption encryption;
    int closing_year = 0;
};

// The key of an INI line, in lower case; empty for a blank line, a comment or a section.
QByteArray ini_key(const QByteArray& line);

// The value of a key, or nothing to drop the key.
using IniValues = std::vector<std::pair<QByteArray, std::optional<QByteArray>>>;
// The INI text with the keys of [section] set: each key's first line replaced (its
// indentation and line ending kept), its other lines dropped, a key not there added at the
// end of the section, a section not there added at the end. Every other line stays as it was.
QByteArray with_values(const QByteArray& content, const QByteArray& section,
                       const IniValues& values);

// A text in double quotes, \ and " escaped, as the settings file reads it back whole.
QByteArray quoted_value(const QString& text);

// The settings file's text with the choice written into it; the password in its protected
// form where the platform protects it (`protected_password`), else in clear.
QByteArray with_connection_choice(const QByteArray& content, const ConnectionChoice& choice,
                                  const QString& protected_password);

// Writes the choice into the settings file at `path` (made, with its folder, when missing;
// its other settings and comments kept): replaced whole, never left half-written, readable
// and writable by its owner alone. Throws SettingsError.
void save_connection_choice(const QString& path, const ConnectionChoice& choice);

} // namespace app
