#include "logins.h"

#include "base/tokenizer.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace standin {
namespace {

constexpr std::array<std::string_view, 9> kServerRoles{
    "sysadmin",  "serveradmin", "securityadmin", "processadmin", "setupadmin",
    "bulkadmin", "diskadmin",   "dbcreator",     "public"};
constexpr std::array<std::string_view, 5> kDatabaseRoles{
    "db_owner", "db_backupoperator", "db_datareader", "db_datawriter", "db_ddladmin"};

// A permission and the roles that carry it (sysadmin carries every one, through CONTROL
// SERVER or as dbo of every database).
struct Grant {
    std::string_view permission;
    std::array<std::string_view, 3> roles;
};

// The permissions of the fixed server roles ("Permissions of Fixed Server Roles"); a
// permission that another implies is listed with the implying role's holders too.
constexpr std::array<Grant, 15> kServerGrants{{
    {"CONTROL SERVER", {}},
    {"CONNECT SQL", {"public"}},
    {"VIEW ANY DATABASE", {"public"}},
    {"ADMINISTER BULK OPERATIONS", {"bulkadmin"}},
    {"CREATE ANY DATABASE", {"dbcreator"}},
    {"ALTER ANY DATABASE", {"dbcreator"}},
    {"ALTER RESOURCES", {"diskadmin", "serveradmin"}},
    {"ALTER ANY CONNECTION", {"processadmin"}},
    {"ALTER SERVER STATE", {"processadmin", "serveradmin"}},
    {"VIEW SERVER STATE", {"processadmin", "serveradmin"}},
    {"ALTER ANY LOGIN", {"securityadmin"}},
    {"ALTER ANY ENDPOINT", {"serveradmin"}},
    {"ALTER SETTINGS", {"serveradmin"}},
    {"SHUTDOWN", {"serveradmin"}},
    {"ALTER ANY LINKED SERVER", {"setupadmin"}},
}};

// Database permissions and the database roles that carry them. ALTER also comes with the
// server's ALTER ANY DATABASE (dbcreator).
constexpr std::array<Grant, 10> kDatabaseGrants{{
    {"CONTROL", {"db_owner"}},
    {"CONNECT", {"public"}},
    {"BACKUP DATABASE", {"db_owner", "db_backupoperator"}},
    {"BACKUP LOG", {"db_owner", "db_backupoperator"}},
    {"ALTER", {"db_owner", "dbcreator"}},
    {"SELECT", {"db_owner", "db_datareader"}},
    {"INSERT", {"db_owner", "db_datawriter"}},
    {"UPDATE", {"db_owner", "db_datawriter"}},
    {"DELETE", {"db_owner", "db_datawriter"}},
    {"CREATE TABLE", {"db_owner", "db_ddladmin"}},
}};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string collapse_blanks(std::string_view s) {
    std::string out;
    for (char c : trimmed(s)) {
        const bool blank = c == ' ' || c == '\t';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    return out;
}

// Server permissions that imply another ("Permissions (Database Engine)", the server
// permissions and the permission each is implied by); CONTROL SERVER implies every one.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kCovering{{
    {"VIEW SERVER STATE", "ALTER SERVER STATE"},
    {"CREATE ANY DATABASE", "ALTER ANY DATABASE"},
}};

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

template <std::size_t N>
std::optional<int> granted(const Login& login, std::string_view permission,
                           const std::array<Grant, N>& grants) {
    const std::string wanted = collapse_blanks(permission);
    for (const Grant& g : grants) {
        if (!iequals(g.permission, wanted))
            continue;
        if (login.sysadmin())
            return 1;
        for (std::string_view role : g.roles)
            if (!role.empty() && login.member_of(role))
                return 1;
        return 0;
    }
    return std::nullopt;
}

// A server permission held by a role, by a grant of its own, or through one that covers it.
std::optional<int> server_granted(const Login& login, std::string_view permission, int depth) {
    const std::optional<int> by_role = granted(login, permission, kServerGrants);
    if (!by_role || *by_role == 1)
        return by_role;
    const std::string wanted = upper(collapse_blanks(permission));
    if (login.permissions.contains(wanted) || login.permissions.contains("CONTROL SERVER"))
        return 1;
    if (depth < 3)
        for (const auto& [implied, by] : kCovering)
            if (implied == wanted && server_granted(login, by, depth + 1).value_or(0) == 1)
                return 1;
    return 0;
}

} // namespace

bool Login::member_of(std::string_view role) const {
    return iequals(role, "public") || roles.contains(lower(role));
}

Logins::Logins(std::string sa_password) {
    Login sa;
    sa.name = "sa";
    sa.password = std::move(sa_password);
    sa.roles = {"sysadmin"};
    m_logins.push_back(std::move(sa));
}

bool is_server_role(std::string_view role) {
    return std::any_of(kServerRoles.begin(), kServerRoles.end(),
                       [&](std::string_view r) { return iequals(r, role); });
}

bool is_database_role(std::string_view role) {
    return std::any_of(kDatabaseRoles.begin(), kDatabaseRoles.end(),
                       [&](std::string_view r) { return iequals(r, role); });
}

bool is_server_permission(std::string_view permission) {
    const std::string wanted = collapse_blanks(permission);
    return std::any_of(kServerGrants.begin(), kServerGrants.end(),
                       [&](const Grant& g) { return iequals(g.permission, wanted); });
}

void Logins::set_default_language(const std::string& language) {
    m_language = language;
    for (Login& l : m_logins)
        l.language = language;
}

void Logins::add_line(std::string_view line) {
    const std::size_t first = line.find(':');
    const std::size_t last = line.rfind(':');
    if (first == std::string_view::npos || first == last)
        throw LoginsError("wants name:password:role,role,... (the roles may be empty)");
    Login login;
    login.language = m_language;
    login.name = std::string(trimmed(line.substr(0, first)));
    login.password = std::string(line.substr(first + 1, last - first - 1));
    if (login.name.empty())
        throw LoginsError("a login without a name");
    if (login.password.empty())
        throw LoginsError("login " + login.name + " has an empty password");
    if (find(login.name))
        throw LoginsError("login " + login.name + " is given twice (sa is built in)");
    std::string_view rest = line.substr(last + 1);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view role = trimmed(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (role.empty())
            continue;
        if (is_server_permission(role)) {
            login.permissions.insert(upper(collapse_blanks(role)));
            continue;
        }
        if (!is_server_role(role) && !is_database_role(role))
            throw LoginsError("login " + login.name + ": " + std::string(role) +
                              " is neither a fixed server role, a database role nor a server "
                              "permission");
        login.roles.insert(lower(role));
    }
    m_logins.push_back(std::move(login));
}

void Logins::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw LoginsError("cannot read the logins file " + file.string());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        try {
            add_line(line.back() == '\r' ? std::string_view(line).substr(0, line.size() - 1)
                                         : std::string_view(line));
        } catch (const LoginsError& e) {
            throw LoginsError(file.string() + ":" + std::to_string(number) + ": " + e.what());
        }
    }
}

const Login* Logins::find(std::string_view name) const {
    for (const Login& l : m_logins)
        if (iequals(l.name, name))
            return &l;
    return nullptr;
}

const Login* Logins::authenticate(std::string_view name, std::string_view password) const {
    const Login* login = find(name);
    const std::string_view expected = login ? std::string_view(login->password) : password;
    unsigned char diff = expected.size() == password.size() ? 0 : 1;
    for (std::size_t i = 0; i < password.size(); ++i)
        diff |= static_cast<unsigned char>(password[i] ^ (i < expected.size() ? expected[i] : 0));
    return login && !login->password.empty() && diff == 0 ? login : nullptr;
}

std::optional<int> is_srvrolemember(const Login& login, std::string_view role) {
    if (!is_server_role(role))
        return std::nullopt;
    return login.member_of(role) ? 1 : 0;
}

std::optional<int> has_server_permission(const Login& login, std::string_view permission) {
    return server_granted(login, permission, 0);
}

std::optional<int> has_database_permission(const Login& login, std::string_view permission) {
    return granted(login, permission, kDatabaseGrants);
}

} // namespace standin
