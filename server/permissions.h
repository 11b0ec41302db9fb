// The rights the year opening needs on the server, checked before it changes anything, and
// the server's own permission refusals said in the same plain words: which right is
// missing and the statement an administrator runs to grant it.
//
// On the server: dbcreator (RESTORE of the new year's database, its file list, and ALTER
// DATABASE through ALTER ANY DATABASE), diskadmin (sp_addumpdevice), processadmin
// (ending the sessions that hold the closing year) and VIEW SERVER STATE (seeing them:
// without it sys.dm_exec_sessions shows a login its own session alone; processadmin carries
// it through ALTER SERVER STATE). In the closing year's database: BACKUP DATABASE, ALTER, and
// reading and writing its tables, which its restored copy, the new year, inherits. A
// sysadmin has them all.
//
// A refusal is told by its error number and by what the program had sent, never by its
// text: the server words its messages in the login's language.
#pragma once

#include "db/db.h"

#include <QString>
#include <optional>
#include <vector>

namespace server {

struct MissingRight {
    QString right;   // "dbcreator", "db_backupoperator in [ACME#2023]", ...
    QString purpose; // what the run needs it for
    QString grant;   // the T-SQL that grants it
};

// The login as the server knows it (SUSER_SNAME()); `fallback` when it cannot be asked.
QString server_login(db::Connection& connection, const QString& fallback);

// What a check found: the login as the server names it, and the rights it lacks.
struct RightsCheck {
    QString login;
    std::vector<MissingRight> missing;
    // The database checked is not on the server (or the login cannot see it): no right
    // would help, and the message says so.
    bool database_missing = false;
};

// The server-wide rights the login of `connection` lacks; `user` names the login when the
// server does not.
RightsCheck missing_server_rights(db::Connection& connection, const QString& user);
// The rights it lacks in database closing_database (the closing year); database_missing when
// the server does not know the database.
RightsCheck missing_database_rights(db::Connection& connection, const QString& closing_database,
                                    const QString& user);

// The operator's message for missing rights, one right and its statement a line.
QString missing_rights_message(const QString& login, const std::vector<MissingRight>& missing);
// The operator's message for a database the server does not have.
QString missing_database_message(const QString& database);

// What the program had sent when the server refused it: the kind of request and the
// database it named.
enum class Request {
    Other,          // nothing that names a right
    Backup,         // BACKUP DATABASE of `database`
    FileList,       // RESTORE FILELISTONLY
    RegisterDevice, // sp_addumpdevice
    UserAccess,     // ALTER DATABASE `database` SET ... (single user, read-only, ...)
    EndSessions,    // the sessions list and KILL
    Restore,        // RESTORE DATABASE `database`
    CompanyData,    // reading and writing the tables of `database`
};
struct Sent {
    Request request = Request::Other;
    QString database;
};

// A permission refusal of the server (262, 3110, 15247, 6102, 5011, 229, 300, 916), for what
// was sent, as the missing right and its statement; nullopt for any other error, and for a
// number that names no right for that request.
std::optional<MissingRight> refused_right(const db::Error& error, const Sent& sent,
                                          const QString& login);

// The description to show for an error: the plain message for a permission refusal (or for
// a database that is not there, which 5011 also means), the error's own description
// otherwise.
QString describe_refusal(db::Connection& connection, const db::Error& error, const Sent& sent);

} // namespace server
