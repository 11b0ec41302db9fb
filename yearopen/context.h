// What every per-company step needs from its caller: the window as the steps see it,
// how to open a connection with the address and port as they stand now, and the years.
#pragma once

#include "db/db.h"
#include "server/connection.h"
#include "server/host.h"

#include <QDateTime>
#include <QString>

namespace yearopen {

struct Context {
    server::Host& host;
    QString password; // from the settings file
    QString driver;   // ODBC driver name or path
    int closing_year = 2023;
    // Failures the steps have reported and then gone on from: a run that met any of them
    // has not opened the year, whatever its later steps do.
    int failures_reported = 0;
    // The opening movements and the copy written row by row through the program, as they
    // were before the server did the bulk of them (the reference the server's steps are
    // tested against).
    bool row_at_a_time = false;
    int new_year() const { return closing_year + 1; }
    QDateTime now() const { return host.clock().now(); }

    // The connection settings with the window's address and port read at this moment.
    server::ConnectionSettings settings() const {
        return {host.address(), host.port(), password, driver};
    }
    void open(db::Connection& connection, const QString& database) const {
        server::open_connection(connection, settings(), database);
    }
};

// "Error <n> (<description>) in procedure <name> of Form frmRiapri", OK only, no icon and
// no title of its own: how every step with a handler reports its failure.
void report_error(server::Host& host, const db::Error& error, const char* procedure);
// The same, counted in context.failures_reported.
void report_error(Context& context, const db::Error& error, const char* procedure);

// Rolls back an open transaction and closes, ignoring every failure: the way out of a
// step whose handler has already reported.
void rollback_quietly(db::Connection& connection) noexcept;

// The rows of a table, for the progress bar; 0 (not known) when it cannot be counted, and
// the statement that reads the table then meets the failure as it always has.
std::int64_t rows_or_unknown(db::Connection& connection, const QString& table);

// The error a record set raises when asked for a row it does not have.
db::Error no_current_record();

} // namespace yearopen
