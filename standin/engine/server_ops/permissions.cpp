#include "permissions.h"

#include "ops_util.h"

#include <type_traits>

namespace standin::server_ops {
namespace {

bool may(const Login& login, std::string_view database_permission) {
    return has_database_permission(login, database_permission).value_or(0) == 1;
}

bool may_create_database(const Login& login) {
    return has_server_permission(login, "CREATE ANY DATABASE").value_or(0) == 1;
}

std::optional<OpError> check(const BackupDatabase& s, const std::vector<Param>& params,
                             const Login& login, ServerHost& host) {
    const std::string name = resolve(s.database, params);
    const std::optional<DatabaseEntry> db = host.find_database(name);
    if (!db || may(login, "BACKUP DATABASE"))
        return std::nullopt;
    return OpError(permission_denied("BACKUP DATABASE", db->name),
                   terminating_abnormally(Operation::BackupDatabase));
}

std::optional<OpError> check(const RestoreFileListOnly&, const std::vector<Param>&,
                             const Login& login, ServerHost&) {
    if (may_create_database(login))
        return std::nullopt;
    return OpError(permission_denied("CREATE DATABASE", "master"),
                   terminating_abnormally(Operation::RestoreFileList));
}

// Reading a backup's headers asks for CREATE DATABASE, as its file list does.
std::optional<OpError> check(const RestoreHeaderOnly&, const std::vector<Param>&,
                             const Login& login, ServerHost&) {
    if (may_create_database(login))
        return std::nullopt;
    return OpError(permission_denied("CREATE DATABASE", "master"),
                   terminating_abnormally(Operation::RestoreHeaderOnly));
}

std::optional<OpError> check(const RestoreDatabase& s, const std::vector<Param>& params,
                             const Login& login, ServerHost& host) {
    const std::string name = resolve(s.database, params);
    if (const std::optional<DatabaseEntry> db = host.find_database(name)) {
        if (may_create_database(login) || may(login, "CONTROL"))
            return std::nullopt;
        return OpError(server_message(3110, 14, 1,
                            "User does not have permission to RESTORE database '" + db->name +
                                "'."),
                       terminating_abnormally(Operation::RestoreDatabase));
    }
    if (may_create_database(login))
        return std::nullopt;
    return OpError(permission_denied("CREATE DATABASE", "master"),
                   terminating_abnormally(Operation::RestoreDatabase));
}

// Every ALTER DATABASE form (user access, updatability, a new name) needs ALTER on it.
template <class Alter>
requires std::is_same_v<Alter, AlterUserAccess> || std::is_same_v<Alter, AlterModifyName>
    std::optional<OpError> check(const Alter& s, const std::vector<Param>& params,
                                 const Login& login, ServerHost& host) {
    const std::string name = resolve(s.database, params);
    if (!host.find_database(name) || may(login, "ALTER"))
        return std::nullopt;
    return OpError(cannot_alter_database(name), alter_database_failed());
}

std::optional<OpError> check(const AddDumpDevice&, const std::vector<Param>&, const Login& login,
                             ServerHost&) {
    return add_dump_device_refusal(login);
}

} // namespace

Message permission_denied(std::string_view permission, std::string_view database) {
    return server_message(262, 14, 1,
                std::string(permission) + " permission denied in database '" +
                    std::string(database) + "'.");
}

std::optional<OpError> refusal(const ServerStatement& statement, const std::vector<Param>& params,
                               const Login& login, ServerHost& host) {
    return std::visit([&](const auto& s) { return check(s, params, login, host); }, statement);
}

std::optional<OpError> add_dump_device_refusal(const Login& login) {
    if (login.sysadmin() || login.member_of("diskadmin"))
        return std::nullopt;
    return OpError({server_message(15247, 16, 1,
                                   "User does not have permission to perform this action.")});
}

} // namespace standin::server_ops
