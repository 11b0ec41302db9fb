// The program's command line: the window, or the batch front end.
#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace app {

inline constexpr int kExitDone = 0;    // the run ended with its completion message, or listed
inline constexpr int kExitStopped = 1; // it stopped anywhere else
inline constexpr int kExitUsage = 2;   // the command line is wrong
inline constexpr int kExitNotVerified = 3; // the run completed, its verification failed
// The run completed, but the closing year is left read-only or single-user; wins over 3.
inline constexpr int kExitNotGivenBack = 4;

struct CommandLine {
    bool batch = false; // --batch, or --list
    bool list = false;
    bool yes = false; // answers Yes to the run's questions
    bool log = false; // ticks "Crea file Log"
    bool rehearsal = false; // ticks "Prova": the opening is rehearsed and changes nothing
    bool help = false;    // -h, --help
    bool version = false; // --version
    QString company;
    QString server;
    QString port;
    QString temp;
    QString config;
    QString report; // the verification report's folder; empty: dati/tmp
};

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message);
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The arguments after the program's name. Throws UsageError for an unknown option, an
// option without its value, a stray argument, a batch option without --batch, or --batch
// without --company and without --list.
CommandLine parse_command_line(const QStringList& arguments);

// The command's forms, for a usage error.
QString usage_text();
// What --help prints: the forms, every option, the exit codes, and where the settings are
// read from (user_settings_file: the one in the user's settings folder).
QString help_text(const QString& user_settings_file);
// What --version prints: the program's name and the version the build was given.
QString version_text();
// Every option the command line takes, for the help's and the manual's tests.
QStringList option_names();
// Why the window cannot open here, in one line; empty when it can. Qt would abort for
// want of a display.
QString missing_display();

} // namespace app
