// The collation and the SQL functions that translated statements call. They run inside
// SQLite; an error they raise is kept in the connection's ConnContext, so that the
// session reports SQL Server's message rather than SQLite's text.
#include "functions.h"

#include "translation/schema.h"
#include "base/text_rules.h"
#include "base/types.h"

#include <cmath>
#include <cstring>
#include <string>

namespace standin {
namespace {

using namespace fn_detail;

int collate(void*, int na, const void* a, int nb, const void* b) {
    return ci_as_compare(
        std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(na)),
        std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(nb)));
}

int collate_words(void*, int na, const void* a, int nb, const void* b) {
    return ci_as_word_compare(
        std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(na)),
        std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(nb)));
}

void fn_like(sqlite3_context* c, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    char32_t esc = 0;
    if (argc > 2) {
        std::string_view e = text_arg(argv[2]);
        if (!e.empty())
            esc = static_cast<unsigned char>(e[0]);
    }
    sqlite3_result_int(c, tsql_like(text_arg(argv[1]), text_arg(argv[0]), esc) ? 1 : 0);
}

template <std::string (*F)(std::string_view)>
void fn_case(sqlite3_context* c, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    result_text(c, F(text_arg(argv[0])));
}

void fn_len(sqlite3_context* c, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    sqlite3_result_int64(
        c, static_cast<sqlite3_int64>(utf8_length(trim_trailing_blanks(text_arg(argv[0])))));
}

void fn_left_right(sqlite3_context* c, int, sqlite3_value** argv, bool left) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    sqlite3_int64 n = sqlite3_value_int64(argv[1]);
    if (n < 0) {
        raise(c, make_error(536, 16, 1,
                            std::string("Invalid length parameter passed to the ") +
                                (left ? "LEFT" : "RIGHT") + " function.",
                            Abort::Statement));
        return;
    }
    std::string_view s = text_arg(argv[0]);
    result_text(c, left ? utf8_prefix(s, static_cast<std::size_t>(n))
                        : utf8_suffix(s, static_cast<std::size_t>(n)));
}
void fn_left(sqlite3_context* c, int n, sqlite3_value** v) {
    fn_left_right(c, n, v, true);
}
void fn_right(sqlite3_context* c, int n, sqlite3_value** v) {
    fn_left_right(c, n, v, false);
}

// CHARINDEX(needle, haystack [, start]) under the case-insensitive rules.
void fn_charindex(sqlite3_context* c, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    std::string needle = utf8_lower(text_arg(argv[0]));
    std::string hay = utf8_lower(text_arg(argv[1]));
    std::size_t start = 0;
    if (argc > 2 && sqlite3_value_int64(argv[2]) > 1)
        start = static_cast<std::size_t>(sqlite3_value_int64(argv[2]) - 1);
    std::string prefix = utf8_prefix(hay, start);
    std::size_t at = hay.find(needle, prefix.size());
    sqlite3_result_int64(c, at == std::string::npos || needle.empty()
                                ? 0
                                : static_cast<sqlite3_int64>(utf8_length(hay.substr(0, at)) + 1));
}

// tsql_duplicate(primary, constraint, object, value...): raises 2627 (or 2601 for a
// unique index) with SQL Server's rendering of the key value.
void fn_duplicate(sqlite3_context* c, int argc, sqlite3_value** argv) {
    std::string value = "(";
    for (int i = 3; i < argc; ++i) {
        if (i > 3)
            value += ", ";
        value +=
            sqlite3_value_type(argv[i]) == SQLITE_NULL ? "<NULL>" : std::string(text_arg(argv[i]));
    }
    value += ")";
    int kind = sqlite3_value_int(argv[0]);
    std::string name(text_arg(argv[1])), object(text_arg(argv[2]));
    raise(c, kind == 2 ? err::duplicate_index_key(object, name, value)
                       : err::duplicate_key(kind == 1, name, object, value));
}

// tsql_conversion_error(value, type): the error SQL Server raises for a text that is no
// number of that type.
void fn_conversion_error(sqlite3_context* c, int, sqlite3_value** argv) {
    std::string value(text_arg(argv[0]));
    std::string type(text_arg(argv[1]));
    if (type == "float" || type == "real" || type == "decimal")
        raise(c, make_error(8114, 16, 5,
                            "Error converting data type varchar to " +
                                std::string(type == "decimal" ? "numeric" : type) + ".",
                            Abort::BatchAndTransaction));
    else if (type == "money" || type == "smallmoney")
        raise(c, make_error(235, 16, 0,
                            "Cannot convert a char value to " + type +
                                ". The char value has incorrect syntax.",
                            Abort::BatchAndTransaction));
    else
        raise(c, make_error(245, 16, 1,
                            "Conversion failed when converting the varchar value '" + value +
                                "' to data type " + type + ".",
                            Abort::BatchAndTransaction));
}

// tsql_number(value, type): the value a number column of that type stores, or the error
// SQL Server raises where a statement converts a text that is no number (the column itself
// would keep such a text as it is).
void fn_number(sqlite3_context* c, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT &&
        sqlite3_value_numeric_type(argv[0]) == SQLITE_TEXT) {
        fn_conversion_error(c, argc, argv);
        return;
    }
    sqlite3_result_value(c, argv[0]);
}

void fn_object_id(sqlite3_context* c, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    std::optional<std::int32_t> id =
        find_object_id(sqlite3_context_db_handle(c), text_arg(argv[0]),
                       argc > 1 ? text_arg(argv[1]) : std::string_view());
    if (id)
        sqlite3_result_int(c, *id);
    else
        sqlite3_result_null(c);
}

void fn_rowcount(sqlite3_context* c, int, sqlite3_value**) {
    ConnContext* ctx = ctx_of(c);
    sqlite3_result_int64(c, ctx ? ctx->rowcount : 0);
}
void fn_trancount(sqlite3_context* c, int, sqlite3_value**) {
    ConnContext* ctx = ctx_of(c);
    sqlite3_result_int(c, ctx ? ctx->trancount : 0);
}
void fn_error(sqlite3_context* c, int, sqlite3_value**) {
    ConnContext* ctx = ctx_of(c);
    sqlite3_result_int(c, ctx ? ctx->last_error : 0);
}
void fn_language(sqlite3_context* c, int, sqlite3_value**) {
    ConnContext* ctx = ctx_of(c);
    const std::string language = ctx ? ctx->language : "us_english";
    sqlite3_result_text(c, language.c_str(), static_cast<int>(language.size()), SQLITE_TRANSIENT);
}

// A number drawn for each row from the statement's order (splitmix64): sorting by it
// puts the rows in an order of that statement's own.
void fn_shuffle(sqlite3_context* c, int, sqlite3_value**) {
    ConnContext* ctx = ctx_of(c);
    std::uint64_t z = (ctx ? ctx->order_state += 0x9E3779B97F4A7C15ull : 0);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    sqlite3_result_int64(c, static_cast<sqlite3_int64>(z ^ (z >> 31)));
}

} // namespace

namespace fn_detail {
void register_all(sqlite3* db, ConnContext* ctx, const Fn* fns, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const Fn& f = fns[k];
        int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function_v2(db, f.name, f.args, flags, ctx, f.f, nullptr, nullptr, nullptr);
    }
}
} // namespace fn_detail

void register_functions(sqlite3* db, ConnContext* ctx) {
    sqlite3_create_collation(db, std::string(kCollation).c_str(), SQLITE_UTF8, nullptr, collate);
    sqlite3_create_collation(db, std::string(kWordCollation).c_str(), SQLITE_UTF8, nullptr,
                             collate_words);
    static const Fn kFns[] = {
        {"like", 2, fn_like, true},
        {"like", 3, fn_like, true},
        {"upper", 1, fn_case<utf8_upper>, true},
        {"lower", 1, fn_case<utf8_lower>, true},
        {"tsql_len", 1, fn_len, true},
        {"tsql_left", 2, fn_left, false},
        {"tsql_right", 2, fn_right, false},
        {"tsql_charindex", 2, fn_charindex, true},
        {"tsql_charindex", 3, fn_charindex, true},
        {"tsql_duplicate", -1, fn_duplicate, false},
        {"tsql_conversion_error", 2, fn_conversion_error, false},
        {"tsql_number", 2, fn_number, false},
        {"tsql_object_id", 1, fn_object_id, false},
        {"tsql_object_id", 2, fn_object_id, false},
        {"tsql_rowcount", 0, fn_rowcount, false},
        {"tsql_trancount", 0, fn_trancount, false},
        {"tsql_error", 0, fn_error, false},
        {"tsql_language", 0, fn_language, false},
        {"standin_shuffle", 0, fn_shuffle, false},
    };
    register_all(db, ctx, kFns, sizeof kFns / sizeof kFns[0]);
    register_date_functions(db, ctx);
    register_checksum_functions(db, ctx);
    register_security_functions(db, ctx);
    register_arith_functions(db, ctx);
}

} // namespace standin
