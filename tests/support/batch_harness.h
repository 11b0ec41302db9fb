// What the suites that run the real program share: its batch front end started as a process
// (arguments, a settings file of the test's own, a wait limit) with its exit code and output
// captured, and databases read back as rows that compare.
#pragma once

#include "tests/support/standin.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

namespace test_support {

// The year the batch front end closes today: it opens the year after only during that year,
// and it reads the date from the system clock.
int closing_year_today();

// A settings file of its own, private to the owner: the server's password (quoted, so that
// INI does not split it at its commas), the login, the stand-in's driver and the closing year.
class SettingsFile {
public:
    // run_lines: more lines of the [run] section, e.g. "statement_timeout_s=3\n".
    SettingsFile(const QString& password, int closing_year,
                 const QString& user = QStringLiteral("sa"), const QByteArray& run_lines = {});
    QString path() const { return m_dir.filePath(QStringLiteral("riapertura.ini")); }

private:
    QTemporaryDir m_dir;
};

// --server ADDRESS --port N of a stand-in.
QStringList server_arguments(const Standin& server);

// How the program is started and waited for.
struct ProgramOptions {
    QString working_dir; // the program's current folder; empty: a fresh one
    // The program is killed (SIGKILL) as soon as its standard output shows this text.
    QString kill_at{};
    // A guard against a hang, not a measure of speed; -1 waits for as long as it takes.
    int wait_limit_ms = -1;
};

struct ProgramRun {
    bool finished = false; // within the wait limit (or killed where asked)
    int exit_code = -1;    // -1 when it did not end by itself
    QString out, err;
    QString all() const { return out + err; }
    // Standard output one line a caption, without the closing newline.
    QStringList out_lines() const;
};

// Runs `program arguments`, with RIAPERTURA_CONFIG taken out of its environment.
ProgramRun run_program(const QString& program, const QStringList& arguments,
                       const ProgramOptions& options = {});

// How one run of the real program's batch front end is made.
struct BatchOptions {
    QString company;
    QString temp_folder; // with its closing separator
    QString settings;    // the settings file
    QString working_dir; // where dati/tmp is looked for; empty: a fresh folder
    bool log = false;    // --log
    bool list = false;   // --list in place of --company NAME --yes
    QStringList more{};  // more arguments, e.g. --rehearsal or --report DIR
    // The program is killed (SIGKILL) as soon as its standard output shows this text.
    QString kill_at{};
    // Three login time-outs: a lost server must be reported well within it. A guard against
    // a hang, not a measure of speed; -1 waits for as long as it takes.
    int wait_limit_ms = 45000;
};

// Runs `riapertura --batch --company NAME --yes ...` (or `--batch --list`) against the
// server; a program that does not start is a run that did not finish.
ProgramRun run_batch(const Standin& server, const BatchOptions& options);

// What a BatchProgram run showed.
struct BatchResult {
    int code = -1;
    QStringList out; // standard output, one caption per line
    QString err;     // standard error: the message boxes, as written
};

// One test's own program folders and settings: a settings file for the server's password,
// the stand-in's driver and the closing year; a working folder with the dati/tmp the
// installation provides (the run log goes there); a temporary folder for the backup.
class BatchProgram {
public:
    BatchProgram(const Standin& server, int closing_year);

    // riapertura --batch --company NAME --yes --log, with this test's server, folders and
    // settings, waiting for as long as it takes; `more`: further arguments (--report DIR).
    BatchResult run(const QString& company, const QStringList& more = {}) const;

    QString temp_folder() const; // ends in a separator
    QString log_file() const;
    QString work_folder() const; // the program's current folder

private:
    const Standin& m_server;
    int m_closing_year;
    QTemporaryDir m_dir;
    SettingsFile m_settings;
};

// The rows of a query, each as its fields' texts joined by "|" (Null as "NULL"), in the
// order the query gives.
QStringList query_rows(const Standin& server, const QString& database, const QString& sql);

// A database's "user access|read-only" as sys.databases shows it ("MULTI_USER|False"); no
// row for a database the server does not have.
QStringList access_state(const Standin& server, const QString& database);

// Every table of a database: its name in upper case -> its rows, each as "column=value"
// pairs joined by "|" (Null as "NULL"), sorted, so that two snapshots are equal exactly when
// the tables hold the same rows, whatever order a scan gives.
using Snapshot = QMap<QString, QStringList>;
// Columns named in `masked` show "*": for the times a run stamps on its rows.
Snapshot snapshot(const Standin& server, const QString& database,
                  const QStringList& masked = {});

// Reads a T-SQL file and puts the years in for $(YEAR), $(PREV_YEAR) and $(NEXT_YEAR).
QString script_for_year(const QString& path, int year);

} // namespace test_support

inline void PrintTo(const test_support::Snapshot& s, std::ostream* os) {
    for (auto it = s.cbegin(); it != s.cend(); ++it)
        *os << "\n  " << it.key().toStdString() << ": " << it.value().size() << " rows";
}
