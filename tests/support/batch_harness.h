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

// The rows of a query, each as its fields' texts joined by "|" (Null as "NULL"), in the
// order the query gives.
QStringList query_rows(const Standin& server, const QString& database, const QString& sql);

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
