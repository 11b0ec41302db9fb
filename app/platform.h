// What differs between Windows and the other systems, one function per concern. Each has
// one implementation per platform: platform_windows.cpp and platform_posix.cpp.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace app::platform {

// The arguments after the program's name, every character intact. Windows hands argv
// through the ANSI code page, so there they are read from the wide command line.
QStringList arguments(int argc, char** argv);

// Makes the console that started the program, if any, the batch front end's output. The
// Windows program has no console of its own (double-clicked, it opens the window alone),
// so there it attaches to its parent's console when its standard handles lead nowhere.
void use_parent_console();

enum class Stream { Output, Error };
// Standard output or error as a device that takes UTF-8: to a Windows console it writes
// the text itself (WriteConsoleW), so every character shows; to a pipe or a file, UTF-8.
std::unique_ptr<QIODevice> standard_stream(Stream stream);
// Whether that stream is a terminal (a console on Windows), where a line can be redrawn.
bool is_terminal(Stream stream);

// The folder of the user's settings file: %APPDATA%\riapertura on Windows, the user's
// config folder's riapertura/ elsewhere.
QString settings_folder();

// How to make the settings file private to its owner, said to the operator, or empty
// where the program protects the password itself.
QString make_private_advice(const QString& path);

// Whether the password in the settings file is kept protected for the user (Windows,
// DPAPI); elsewhere the file's permissions keep it private.
bool protects_secrets();
// The password protected for the current user, as text fit for the settings file. Only
// where protects_secrets(); empty when the system refuses.
QString protect_secret(const QString& secret);
// The password back from protect_secret's text; nothing when it cannot be read here (an
// other user's or machine's, or damaged).
std::optional<QString> unprotect_secret(const QString& protected_text);

// The ODBC drivers installed, by name: on Windows those the ODBC administrator lists for
// 64-bit programs; elsewhere FreeTDS, the one the program is built for.
QStringList installed_odbc_drivers();
// The ODBC driver to use when the settings name none: FreeTDS here; on Windows the newest
// installed of Microsoft's (server::known_sql_server_drivers()), else "SQL Server", which
// every Windows has.
QString default_odbc_driver();

// The temporary folder the window and the batch front end start with, ending in a separator.
QString default_temp_folder();

} // namespace app::platform
