// The server's logins and what they may do: SQL logins with their passwords, their fixed
// server roles (sysadmin, dbcreator, diskadmin, processadmin, ...), the server permissions
// granted to them by name (GRANT VIEW SERVER STATE TO ...) and the permissions the roles
// carry, as sys.server_principals, sys.server_role_members and sys.server_permissions hold
// them; and the language each login's sessions start in.
//
// A database role given to a login here (db_owner, db_backupoperator, db_datareader,
// db_datawriter) holds in every database: the stand-in keeps no users per database, so
// such a login behaves as if each database had a user for it in that role.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

class LoginsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Login {
    std::string name;
    std::string password;
    std::set<std::string> roles; // lower case; every login is also in public
    std::set<std::string> permissions; // server permissions granted by name, upper case
    std::string language = "us_english"; // the login's default language

    bool member_of(std::string_view role) const;
    bool sysadmin() const { return member_of("sysadmin"); }
};

class Logins {
public:
    // sa alone, a member of sysadmin.
    explicit Logins(std::string sa_password = {});

    // Adds the logins of a file: one a line, "name:password:role,role,..."; blank lines and
    // lines starting with "#" are skipped. The password is everything between the first and
    // the last ":". Beside the roles the list may name server permissions granted to the
    // login ("dbcreator,ALTER ANY CONNECTION"). Throws LoginsError naming the file and line
    // of a fault.
    void load(const std::filesystem::path& file);
    // One line of such a file; throws LoginsError (without a place).
    void add_line(std::string_view line);

    // Every login's default language, those added later included (sp_configure 'default
    // language' with each login made after it): "us_english" or "Italiano".
    void set_default_language(const std::string& language);
    const std::string& default_language() const { return m_language; }

    // Found without regard to case, as SQL Server's logins are.
    const Login* find(std::string_view name) const;
    // The login when name and password match, else null; the comparison of the password
    // takes the same time wherever it differs.
    const Login* authenticate(std::string_view name, std::string_view password) const;

private:
    std::vector<Login> m_logins;
    std::string m_language = "us_english";
};

// The fixed server roles and the database roles a login line may give.
bool is_server_role(std::string_view role);
bool is_database_role(std::string_view role);
// A server permission's name ("VIEW SERVER STATE"), blanks collapsed, any case.
bool is_server_permission(std::string_view permission);

// IS_SRVROLEMEMBER(role): 1, 0, or nullopt (NULL) for a role that is not a server role.
// Membership is what it tests, not the permissions: a sysadmin is not a member of
// dbcreator unless given it too.
std::optional<int> is_srvrolemember(const Login& login, std::string_view role);

// HAS_PERMS_BY_NAME for the server (securable NULL) and for a database: 1, 0, or nullopt
// (NULL) for a permission this class does not have. A permission is also held through one
// that covers it (CONTROL SERVER covers all; ALTER SERVER STATE covers VIEW SERVER STATE;
// ALTER ANY DATABASE covers CREATE ANY DATABASE).
std::optional<int> has_server_permission(const Login& login, std::string_view permission);
std::optional<int> has_database_permission(const Login& login, std::string_view permission);

} // namespace standin
