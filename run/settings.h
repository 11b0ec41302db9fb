// What a run is set up with: the settings file's values as the program has read them (the
// window's and the batch front end's start-up reads the file), free of where they came from.
#pragma once

#include "host/host.h"
#include "server/connection.h"

#include <QString>

namespace run {

inline constexpr int kDefaultClosingYear = 2023;
inline constexpr int kDefaultStatementTimeout = 600;
inline constexpr int kDefaultBackupTimeout = 7200;

inline server::ConnectionSettings default_connection() {
    server::ConnectionSettings connection;
    connection.statement_timeout_s = kDefaultStatementTimeout;
    return connection;
}

struct Settings {
    QString path; // where they were read from
    // [connection] and [run] statement_timeout_s. Its server and port are the window's
    // starting texts (empty: its defaults); every opening takes the window's texts as they
    // stand then. The driver is by default the platform's (FreeTDS here).
    server::ConnectionSettings connection = default_connection();
    Years years{kDefaultClosingYear};
    int backup_timeout_s = kDefaultBackupTimeout;
    bool row_at_a_time = false; // [bench] row_at_a_time
};

} // namespace run
