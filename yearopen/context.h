// What every per-company step needs from its caller: the window as the steps see it,
// how to open a connection with the address and port as they stand now, and the years.
#pragma once

#include "db/db.h"
#include "host/host.h"
#include "server/connection.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <optional>
#include <utility>
#include <vector>

namespace yearopen {

struct Context {
    run::Host& host;
    // How every connection of the run is opened; its address and port are the window's,
    // read at each opening.
    server::ConnectionSettings connection;
    int closing_year = 2023;
    // Failures the steps have reported and then gone on from, counted as they are shown;
    // each step's StepResult says how many were its own.
    int failures_reported = 0;
    // Of those, the ones where the server did not answer within the time-out, and of
    // these the logins (their time-out is the login's, not the statements').
    int timeouts_reported = 0;
    int login_timeouts_reported = 0;
    // The opening movements and the copy written row by row through the program, as they
    // were before the server did the bulk of them (the reference the server's steps are
    // tested against).
    bool row_at_a_time = false;
    // Why a step wrote one row per statement what the server otherwise writes in bulk (a
    // trigger on the table, a shape the bulk statements cannot express), in the order said.
    std::vector<QString> row_path_reasons;
    int backup_timeout_s = 0; // the backup's and the restore's command time-out
    int new_year() const { return closing_year + 1; }
    // The moment the steps stamp on what they write, in whole seconds: the date and the time
    // of day as the operator reads them, without the clock's milliseconds.
    QDateTime now() const {
        QDateTime at = host.clock().now();
        at.setTime(QTime(at.time().hour(), at.time().minute(), at.time().second()));
        return at;
    }

    // The connection settings with the window's address and port read at this moment.
    server::ConnectionSettings settings() const {
        server::ConnectionSettings now = connection;
        now.address = host.address();
        now.port = host.port();
        return now;
    }
    int statement_timeout_s() const { return connection.statement_timeout_s; }
    void open(db::Connection& connection, const QString& database) const {
        server::open_connection(connection, settings(), database);
    }
};

// How a step ended. A step never closes the window, ends the program or changes the
// window's buttons itself: it says so here, and the run acts on it.
enum class StepEnd {
    Done,        // the run goes on (a failure the step went on from has been reported)
    StopRun,     // the window closed while the step let it take events: the run just stops
    CloseWindow, // the window is to close, its closing handler running; the run stops
    EndProgram,  // the program is to end at once, without the closing handler
};

// How a step ended and what it reported on the way.
struct StepResult {
    StepEnd end = StepEnd::Done;
    int failures = 0; // failures the step reported and went on from
    int timeouts = 0; // of those, statements or logins the server did not answer in time
    int login_timeouts = 0; // of those, logins
};

// Counts what a step reports from its start, and makes its result.
class StepReport {
public:
    explicit StepReport(const Context& context)
        : m_context(context), m_failures(context.failures_reported),
          m_timeouts(context.timeouts_reported),
          m_login_timeouts(context.login_timeouts_reported) {}
    // A step that ends normally after the window closed under it (in one of its boxes, or
    // while it took events) stops the run.
    StepResult end(StepEnd end = StepEnd::Done) const;

private:
    const Context& m_context;
    int m_failures;
    int m_timeouts;
    int m_login_timeouts;
};

// A connection to one year's database as the run hands it to a step: opened on that
// database the first time the step uses it, with the address and port as they stand then,
// and closed when the run drops it at the step's end.
class YearConnection {
public:
    YearConnection(const Context& context, QString database)
        : m_context(context), m_database(std::move(database)) {}
    const QString& database() const { return m_database; }
    // Throws db::Error when it cannot be opened.
    db::Connection& open() {
        if (!m_connection.is_open())
            m_context.open(m_connection, m_database);
        return m_connection;
    }

private:
    const Context& m_context;
    QString m_database;
    db::Connection m_connection;
};

// A failure a step finds in the data itself rather than one the server or the driver
// reports: a row or a table the step needs is not there. It carries the number and the
// text the operator has always been shown for it.
class StepError : public std::runtime_error {
public:
    StepError(std::int32_t number, const QString& description);
    std::int32_t number() const noexcept { return m_number; }
    QString description() const { return QString::fromStdString(what()); }

private:
    std::int32_t m_number;
};

// The numbers the operator is shown for a db::Error, after the OLE DB and ADO codes the
// messages were designed around.
inline constexpr std::int32_t kTableMissing = -2147217865;     // 0x80040E37
inline constexpr std::int32_t kCommandFailed = -2147217900;    // 0x80040E14
inline constexpr std::int32_t kConnectionFailed = -2147467259; // 0x80004005
inline constexpr std::int32_t kObjectOpen = -2146824583;       // 0x800A0E79, open when opened
inline constexpr std::int32_t kObjectClosed = -2146824584;     // 0x800A0E78, used while closed
inline constexpr std::int32_t kItemNotFound = 3265; // a field the record set does not have
// The number shown for `error`: a missing table, then what ADO said of a connection that
// failed, was used while closed or opened twice, or of a field that is not there; any other
// failed command is kCommandFailed. A record without a SQLSTATE is one of the program's own
// (the run log's file errors): its native number is shown as it is.
std::int32_t shown_number(const db::Error& error);

// "Error <n> (<description>) in procedure <name> of Form frmRiapri", OK only, no icon and
// no title of its own: how every step with a handler reports its failure.
void report_error(run::Host& host, const db::Error& error, const char* procedure);
void report_error(run::Host& host, const StepError& error, const char* procedure);
// The same, counted in context.failures_reported.
void report_error(Context& context, const db::Error& error, const char* procedure);
void report_error(Context& context, const StepError& error, const char* procedure);

// The rows of a table, for the progress bar; 0 (not known) when it cannot be counted, and
// the statement that reads the table then meets the failure as it always has.
std::int64_t rows_or_unknown(db::Connection& connection, const QString& table);

// A step writes row by row for this reason: said in a caption (so in the event list and the
// run log), "<what> riga per riga: <reason>", and kept in context.row_path_reasons.
void note_row_path(Context& context, const QString& what, const QString& reason);

// Why statements of this kind ("INSERT", "UPDATE") must write `table` one row each: the
// table has enabled triggers for them, which SQL Server fires once per statement and which
// are often written for one row. Names them; nullopt when there are none. Throws db::Error
// when they cannot be read.
std::optional<QString> trigger_reason(db::Connection& connection, const QString& table,
                                      const QString& event);

// A row the step needs is not there: the record set is at its end (3021).
StepError no_current_record();
// A record set the step needs could not be opened: its table is missing (3704).
StepError object_closed();
// A field the step needs is not in its record set (3265).
StepError item_not_found();

} // namespace yearopen
