// Who may run the server statements, and SQL Server's refusals for a login that may not:
// BACKUP DATABASE needs the database's BACKUP DATABASE permission (db_owner,
// db_backupoperator); RESTORE to a new database and RESTORE FILELISTONLY need CREATE
// DATABASE (dbcreator), a restore over an existing database its owner or dbcreator;
// ALTER DATABASE needs ALTER on the database (db_owner, or dbcreator's ALTER ANY
// DATABASE); sp_addumpdevice needs diskadmin. sysadmin may do everything.
#pragma once

#include "catalogue/logins.h"
#include "host.h"
#include "messages.h"
#include "statements.h"

#include <optional>
#include <vector>

namespace standin::server_ops {

// The messages of the refusal (for example 262 then 3013), or nullopt when the login may
// run the statement. A statement on a database that does not exist is left to the
// operation, which reports that in its own words.
std::optional<OpError> refusal(const ServerStatement& statement, const std::vector<Param>& params,
                               const Login& login, ServerHost& host);
std::optional<OpError> add_dump_device_refusal(const Login& login); // 15247

// 262: "<permission> permission denied in database '<database>'."
Message permission_denied(std::string_view permission, std::string_view database);

} // namespace standin::server_ops
