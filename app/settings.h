// The installation's settings file, riapertura.ini (INI format):
//
//   [connection]
//   server=127.0.0.1 ; the server's address the window and the batch front end start with
//   port=1433        ; its port, or the name of its instance (found through the SQL Browser)
//   password="..."   ; the sa password, in double quotes when it holds ; , \ " or blanks
//                    ; at its ends; inside them \ is written \\ and " is written \"
//   driver=FreeTDS   ; ODBC driver name or path
//   encrypt=yes      ; no, yes or strict: how much of each connection is encrypted
//   trust_server_certificate=yes ; no: the server's certificate must be trusted
//   user=sa          ; the SQL Server login (a least-privilege one: see the README)
//   authentication=sql ; or windows: log in as the Windows account (Microsoft's
//                    ; driver only); no password is read then
//   [run]
//   closing_year=2023
//   statement_timeout_s=600   ; the longest wait for one statement
//   backup_timeout_s=7200     ; the same for the backup and the restore
//   [bench]
//   row_at_a_time=no ; yes: the opening stock movements and the accounting copy pass
//                    ; every row through the program, as they did before the server
//                    ; did them (bench/run --side-by-side measures both; same results)
//
// It holds the password and names the driver library the program loads, so on POSIX it
// must belong to the user who runs the program and be readable by that user alone; on
// Windows the program keeps the password protected for the user instead
// (settings_password.h).
#pragma once

#include "run/settings.h"

#include <QString>
#include <stdexcept>

namespace app {

class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString& message);
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The settings file to read: `config_option` (--config) when given, else the environment
// variable RIAPERTURA_CONFIG when set, else riapertura.ini in the user's config folder.
QString settings_path(const QString& config_option);

// Reads and checks the settings file. Throws SettingsError with a message that says what
// is wrong and how to put it right; the message never holds the password.
run::Settings load_settings(const QString& path);

} // namespace app
