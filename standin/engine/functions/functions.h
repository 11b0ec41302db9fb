// What the SQL functions of the engine share: reading their arguments and raising SQL
// Server's errors from inside SQLite.
#pragma once

#include "base/sqlite_db.h"

#include <string>
#include <string_view>

namespace standin::fn_detail {

inline std::string_view text_arg(sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string_view(reinterpret_cast<const char*>(t),
                                static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

inline void result_text(sqlite3_context* c, const std::string& s) {
    sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

inline ConnContext* ctx_of(sqlite3_context* c) {
    return static_cast<ConnContext*>(sqlite3_user_data(c));
}

inline void raise(sqlite3_context* c, SqlError e) {
    std::string text = e.message.text;
    if (ConnContext* ctx = ctx_of(c))
        ctx->pending = std::move(e);
    sqlite3_result_error(c, text.c_str(), -1);
}

struct Fn {
    const char* name;
    int args;
    void (*f)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
};

void register_all(sqlite3* db, ConnContext* ctx, const Fn* fns, std::size_t n);
void register_date_functions(sqlite3* db, ConnContext* ctx);
void register_checksum_functions(sqlite3* db, ConnContext* ctx);
void register_security_functions(sqlite3* db, ConnContext* ctx);
void register_arith_functions(sqlite3* db, ConnContext* ctx);

} // namespace standin::fn_detail
