// The closing year's backup and its restore as the new year's database. Both receive all
// they need as arguments, report their own failure to the operator and say how they ended.
#pragma once

#include "db/db.h"
#include "host/host.h"
#include "server/connection.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace server {

inline const QString kBackupFileName = QStringLiteral("RIAPERTURA.bak");

// The characters a database name may have on the server (a sysname, in UTF-16 units).
inline constexpr qsizetype kDatabaseNameLimit = 128;

// Statement texts, built only through the quoting module.
// The backup set's name: the database name and "-Completo Database Backup", cut to the
// 128 characters a backup set name may have on the server (a name holds up to 128 itself),
// keeping its start.
inline constexpr qsizetype kBackupSetNameLimit = 128;
QString backup_set_name(const QString& closing_database);
QString backup_statement(const QString& closing_database, const QString& folder);
QString filelist_statement(const QString& folder);
QString device_batch(const QString& folder);
// "ALTER DATABASE [database] SET <option> WITH ROLLBACK IMMEDIATE", the form of every
// switch of the closing year's user access and updatability; option is the statement's own
// word (SINGLE_USER, MULTI_USER, READ_ONLY, READ_WRITE), never outside text.
QString alter_database_statement(const QString& database, const char* option);
QString single_user_statement(const QString& closing_database);
QString multi_user_statement(const QString& closing_database);

// One file of the backup's list: its logical name and its type ("D" data, "L" log, "F" a
// full-text catalogue, "S" FILESTREAM or memory-optimised data).
struct BackupFile {
    QString logical_name;
    QString type;
};

// The restore's MOVE of one file: from its logical name to its new server path.
struct FileMove {
    QString logical;
    QString target;
};

// What the restore moves: every file of the backup, in the order of its list.
struct RestorePlan {
    std::vector<FileMove> moves;
};

// The moves of the restore. A database restored from another keeps the logical names of the
// one it came from, so they are taken from the backup's own list. Every file gets a new path
// named after the new year's database, so that none names a file the closing year (or a
// year before it) still uses: the data files (and any other that is not a log) prefix +
// new_database, then new_database + "_2", "_3", ...; the logs new_database + "_log.ldf",
// then "_log_2.ldf", "_log_3.ldf", ...
RestorePlan restore_plan(const std::vector<BackupFile>& files, const QString& closing_database,
                         const QString& new_database, const QString& prefix);
QString restore_statement(const QString& new_database, const QString& folder,
                          const RestorePlan& plan);
// What runs for the restore: the statement and, in the same request, the new year made
// writable and marked unfinished (mark_unfinished), so that no moment exists when
// the year is there unmarked. A restore that fails runs nothing more: a database of that
// name already there, a finished year, stays as it is.
QString restore_batch(const QString& new_database, const QString& restore);

// The folder part of a server path: everything up to and including its last "\" or "/";
// empty when it holds neither.
QString folder_prefix(const QString& physical_path);

// How the backup or the restore ended (the two make the run's Copia step).
enum class CopyEnd {
    Done,
    Failed,      // the server's refusal or error has been shown to the operator
    TimedOut,    // shown too: the statement outlasted the connection's command time-out
    WindowClosed // the window closed under it, taking its connection: nothing is shown
};

// BACKUP_DATABASE_SQL: backs closing_database up into folder + "RIAPERTURA.bak", overwriting
// the file. The statement runs with the connection's command time-out. `beside`, when
// given, is work that can go beside the backup: it runs once, on this thread and on
// connections of its own, while the server works on the backup (or right after the
// backup, should that end before the first look at it). It must not throw.
CopyEnd back_up_database(run::Host& host, db::Connection& master, const QString& closing_database,
                         const QString& folder, const std::function<void()>& beside = {});

// RIPRISTINA_DATABASE_SQL: restores that backup as new_database, with its files named after
// it (the years are in the two names), and marks it unfinished (restore_batch). Unless
// `disconnect_users` is false (a rehearsal), the closing year's users are sent away first.
CopyEnd restore_as_new_year(run::Host& host, db::Connection& master,
                            const ConnectionSettings& settings, const QString& closing_database,
                            const QString& new_database, const QString& folder,
                            bool disconnect_users = true);

} // namespace server
