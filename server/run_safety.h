// What keeps a reopening run safe on the server, beside the backup and the restore: one run
// per server at a time (an application lock), the mark that a new year is not finished
// (a database-level extended property), the sessions using a database, the closing year
// given back to its users, and the check that the backup file holds this run's backup.
// Every statement runs on the connection given, open on master.
#pragma once

#include "db/db.h"
#include "server/discovery.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace server {

// The application lock a run holds on master for its whole length, owned by the session
// that took it, so that it ends with that connection however the program ends.
inline const QString kRunLockResource = QStringLiteral("riapertura");
// Takes the lock without waiting; false when another session holds it.
bool take_run_lock(db::Connection& master);

// The extended property that marks a new year whose reopening has not been completed.
inline const QString kUnfinishedProperty = QStringLiteral("riapertura");
inline const QString kUnfinishedValue = QStringLiteral("incompleta");
// Also opens the database for writing, in the same request: a backup of a read-only
// database restores read-only.
void mark_unfinished(db::Connection& master, const QString& database);
// What mark_unfinished runs, for a batch that runs it after another statement.
QString mark_unfinished_statement(const QString& database);
void clear_unfinished(db::Connection& master, const QString& database);
// What clear_unfinished runs, for the operator to run by hand.
QString clear_unfinished_statement(const QString& database);
bool is_marked_unfinished(db::Connection& master, const QString& database);
// After a year in a listing of the databases: " (incompleta)" when that database carries
// the mark, else nothing (also when it cannot be read).
inline const QString kUnfinishedListed = QStringLiteral(" (incompleta)");
QString unfinished_suffix(db::Connection& master, const CompanyYear& database);
// The databases company#year of that year that carry the mark (none when the list cannot
// be read).
QStringList unfinished_databases_of_year(db::Connection& master, const QString& year);

bool database_exists(db::Connection& master, const QString& database);
// The state of each database of those names that the server has, read in one request.
struct DatabaseState {
    QString name;        // as the server spells it
    QString user_access; // as user_access() gives it
    bool read_only = false;
};
std::vector<DatabaseState> database_states(db::Connection& master, const QStringList& names);
// "MULTI_USER", "SINGLE_USER" or "RESTRICTED_USER"; empty for no such database.
QString user_access(db::Connection& master, const QString& database);
// Drops a database, sending its users away first.
void drop_database(db::Connection& master, const QString& database);

// Another session using a database, as sys.dm_exec_sessions shows it.
struct SessionInfo {
    int session_id = 0;
    QString host_name;
    QString program_name;
    QString login_name;
};
// The sessions other than this connection's whose current database is `database`.
std::vector<SessionInfo> other_sessions(db::Connection& master, const QString& database);
// "HOST (PROGRAM, LOGIN)" for each, joined by ", ".
QString describe(const std::vector<SessionInfo>& sessions);

// Puts a database back into multi-user mode. When another session has taken its single
// session, that session is ended (KILL) and the change tried again, up to `attempts` times.
// Returns false when the database is still single-user.
bool give_back_multi_user(db::Connection& master, const QString& database, int attempts = 5);
// What the operator must run when a database could not be given back.
QString multi_user_instruction(const QString& database);

// The closing year kept from changing between its backup and the run's reads of it: read-only
// (others may still read it), then read-write again. Both need the database to themselves, so
// its other users are sent away (ROLLBACK IMMEDIATE).
QString read_only_statement(const QString& database);
QString read_write_statement(const QString& database);
bool is_read_only(db::Connection& master, const QString& database);
// Makes a read-only database writable again; false when it is still read-only.
bool give_back_read_write(db::Connection& master, const QString& database);
// What the operator must run when a database was left read-only.
QString read_write_instruction(const QString& database);

// The backup device registered under a path (logical name and path alike, as the restore
// registers it), and its removal; dropping none is no failure.
bool device_registered(db::Connection& master, const QString& path);
void drop_device(db::Connection& master, const QString& path);

// The server's clock now.
QDateTime server_now(db::Connection& master);
// Checks that the first backup set of folder + backup_file is a backup of `database`
// finished at or after `not_before` (server time). Returns the operator's message when it
// is not, naming what the file holds.
std::optional<QString> check_backup(db::Connection& master, const QString& backup_path,
                                    const QString& database, const QDateTime& not_before);

} // namespace server
