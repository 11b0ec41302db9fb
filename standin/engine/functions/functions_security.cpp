// IS_SRVROLEMEMBER and HAS_PERMS_BY_NAME: what the session's login may do on the server
// and in a database.
#include "functions.h"
#include "catalogue/logins.h"
#include "base/tokenizer.h"

namespace standin {
namespace {

using namespace fn_detail;

void result(sqlite3_context* c, std::optional<int> v) {
    if (v)
        sqlite3_result_int(c, *v);
    else
        sqlite3_result_null(c);
}

// IS_SRVROLEMEMBER('role' [, 'login']): NULL for a role that is not a server role, and
// for a login the server does not know.
void fn_is_srvrolemember(sqlite3_context* c, int argc, sqlite3_value** argv) {
    ConnContext* ctx = ctx_of(c);
    if (!ctx || !ctx->login || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    const Login* login = ctx->login;
    if (argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL) {
        login = ctx->logins ? ctx->logins->find(text_arg(argv[1])) : nullptr;
        if (!login) {
            sqlite3_result_null(c);
            return;
        }
    } else if (argc > 1) {
        sqlite3_result_null(c);
        return;
    }
    result(c, is_srvrolemember(*login, text_arg(argv[0])));
}

// HAS_PERMS_BY_NAME(securable, securable_class, permission): the server (NULL, NULL) and
// a database (its name, or NULL for the current one; 'DATABASE'). Other classes, unknown
// permissions and databases that do not exist give NULL.
void fn_has_perms_by_name(sqlite3_context* c, int, sqlite3_value** argv) {
    ConnContext* ctx = ctx_of(c);
    if (!ctx || !ctx->login || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    const bool no_securable = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    const bool no_class = sqlite3_value_type(argv[1]) == SQLITE_NULL;
    const std::string_view permission = text_arg(argv[2]);
    if (no_class || iequals(text_arg(argv[1]), "SERVER")) {
        if (!no_securable && !no_class) {
            sqlite3_result_null(c); // the server is named by NULL only
            return;
        }
        result(c, has_server_permission(*ctx->login, permission));
        return;
    }
    if (!iequals(text_arg(argv[1]), "DATABASE")) {
        sqlite3_result_null(c);
        return;
    }
    if (!no_securable && !(ctx->database_id && ctx->database_id(text_arg(argv[0])))) {
        sqlite3_result_null(c);
        return;
    }
    result(c, has_database_permission(*ctx->login, permission));
}

} // namespace

namespace fn_detail {
void register_security_functions(sqlite3* db, ConnContext* ctx) {
    static const Fn kFns[] = {
        {"tsql_is_srvrolemember", 1, fn_is_srvrolemember, false},
        {"tsql_is_srvrolemember", 2, fn_is_srvrolemember, false},
        {"tsql_has_perms_by_name", 3, fn_has_perms_by_name, false},
    };
    register_all(db, ctx, kFns, sizeof kFns / sizeof kFns[0]);
}
} // namespace fn_detail

} // namespace standin
