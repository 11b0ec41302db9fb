// The rights the year opening needs on the server, checked before it changes anything, and
// the server's own permission refusals said in the same plain words: which right is
// missing and the statement an administrator runs to grant it.
//
// On the server: dbcreator (RESTORE of the new year's database, its file list, and ALTER
// DATABASE through ALTER ANY DATABASE), diskadmin (sp_addumpdevice), processadmin
// (ending the sessions that hold the closing year). In the closing year's database: BACKUP
// DATABASE, ALTER, and reading and writing its tables, which its restored copy, the new
// year, inherits. A sysadmin has them all.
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
};

// The server-wide rights the login of `connection` lacks; `user` names the login when the
// server does not.
RightsCheck missing_server_rights(db::Connection& connection, const QString& user);
// The rights it lacks in database closing_database (the closing year); none when the server cannot
// name them (the database does not exist: the run reports that in its own words).
RightsCheck missing_database_rights(db::Connection& connection, const QString& closing_database,
                                    const QString& user);

// The operator's message for missing rights, one right and its statement a line.
QString missing_rights_message(const QString& login, const std::vector<MissingRight>& missing);

// A permission refusal of the server (262, 3110, 15247, 6102, 5011, 229, 300, 916) as the
// missing right and its statement; nullopt for any other error.
std::optional<MissingRight> refused_right(const db::Error& error, const QString& login);

// The description to show for an error: the plain message for a permission refusal, the
// error's own description otherwise.
QString describe_refusal(db::Connection& connection, const db::Error& error);

} // namespace server
