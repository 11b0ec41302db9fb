// The collation and the SQL functions that translated statements call. They run inside
// SQLite; an error they raise is kept in the connection's ConnContext, so that the
// session reports SQL Server's message rather than SQLite's text.
#include "schema.h"
#include "sqlite_db.h"
#include "text_rules.h"
#include "types.h"

#include <cmath>
#include <cstring>
#include <string>

namespace standin {
namespace {

std::string_view text_arg(sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string_view(reinterpret_cast<const char*>(t),
                                static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

void result_text(sqlite3_context* c, const std::string& s) {
    sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

ConnContext* ctx_of(sqlite3_context* c) {
    return static_cast<ConnContext*>(sqlite3_user_data(c));
}

void raise(sqlite3_context* c, SqlError e) {
    std::string text = e.message.text;
    if (ConnContext* ctx = ctx_of(c))
        ctx->pending = std::move(e);
    sqlite3_result_error(c, text.c_str(), -1);
}

int collate(void*, int na, const void* a, int nb, const void* b) {
    return ci_as_compare(
        std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(na)),
        std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(nb)));
}

SqlType date_type_arg(sqlite3_value* v) {
    std::optional<TypeInfo> t = make_type(text_arg(v), 0, 0, false);
    return t && is_date(t->type) ? t->type : SqlType::DateTime;
}

// tsql_datetime(value, type [, source type]): the stored form of value as that type.
void fn_datetime(sqlite3_context* c, int argc, sqlite3_value** argv) {
    SqlType type = date_type_arg(argv[1]);
    std::string_view from = argc > 2 ? text_arg(argv[2]) : std::string_view("varchar");
    int scale = type == SqlType::DateTime2 || type == SqlType::Time ? 7 : 3;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        sqlite3_result_null(c);
        return;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        if (type == SqlType::DateTime || type == SqlType::SmallDateTime) {
            result_text(
                c, format_datetime(datetime_from_days(sqlite3_value_double(argv[0])), type, scale));
            return;
        }
        raise(c, make_error(206, 16, 2,
                            "Operand type clash: int is incompatible with " + type_name(type),
                            Abort::Batch));
        return;
    default:
        break;
    }
    std::string_view s = text_arg(argv[0]);
    if (is_stored_form(s, type)) {
        sqlite3_result_value(c, argv[0]);
        return;
    }
    // A value in the datetime2 stored form comes from a typed date parameter or column, whose
    // digits are year, month and day whatever DATEFORMAT says. (As a character string SQL
    // Server would refuse it for datetime anyway: more than three fractional digits.)
    std::string typed;
    if (s.size() == 27 && is_stored_form(s, SqlType::DateTime2)) {
        typed = std::string(s);
        typed[10] = 'T';
        s = typed;
    }
    ConnContext* ctx = ctx_of(c);
    try {
        // "yyyy-mm-dd hh:mm:ss" with other than three fraction digits is no text a datetime
        // accepts; it is how a typed datetime2 value arrives, and is read as one.
        DateOrder order = ctx ? ctx->order : DateOrder::MDY;
        bool typed = is_stored_form(s, SqlType::DateTime2) && !is_stored_form(s, SqlType::DateTime);
        DateTimeParts p = typed ? read_datetime(s, SqlType::DateTime2, DateOrder::YMD)
                                : read_datetime(s, type, order, from);
        result_text(c, format_datetime(p, type, scale));
    } catch (SqlError& e) {
        raise(c, std::move(e));
    }
}

// tsql_date_cast(value, type): a typed date or time value (ISO text of any of the date and
// time types) in the stored form of another of them.
void fn_date_cast(sqlite3_context* c, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(c, argv[0]);
        return;
    }
    SqlType type = date_type_arg(argv[1]);
    std::string_view s = text_arg(argv[0]);
    if (is_stored_form(s, type)) {
        sqlite3_result_value(c, argv[0]);
        return;
    }
    try {
        DateTimeParts p = read_datetime(s, SqlType::DateTime2, DateOrder::YMD);
        result_text(c, format_datetime(
                           p, type, type == SqlType::DateTime2 || type == SqlType::Time ? 7 : 3));
    } catch (SqlError& e) {
        raise(c, std::move(e));
    }
}

// The date order of CONVERT's styles for day, month and year written as numbers.
std::optional<DateOrder> style_order(int style) {
    switch (style % 100) {
    case 1:
    case 10:
    case 22:
        return DateOrder::MDY;
    case 3:
    case 4:
    case 5:
    case 13:
        return DateOrder::DMY;
    case 11:
    case 12:
    case 20:
    case 21:
    case 23:
    case 26:
        return DateOrder::YMD;
    default:
        return std::nullopt;
    }
}

// tsql_datetime_style(text, type, style): CONVERT(type, text, style).
void fn_datetime_style(sqlite3_context* c, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        fn_datetime(c, 2, argv);
        return;
    }
    SqlType type = date_type_arg(argv[1]);
    ConnContext* ctx = ctx_of(c);
    DateOrder order =
        style_order(sqlite3_value_int(argv[2])).value_or(ctx ? ctx->order : DateOrder::MDY);
    try {
        DateTimeParts p = read_datetime(text_arg(argv[0]), type, order);
        result_text(c, format_datetime(
                           p, type, type == SqlType::DateTime2 || type == SqlType::Time ? 7 : 3));
    } catch (SqlError& e) {
        raise(c, std::move(e));
    }
}

// tsql_style_text(value, style): CONVERT(varchar, date, style) for the usual styles; any
// other value is its text.
void fn_style_text(sqlite3_context* c, int, sqlite3_value** argv) {
    std::string_view s = text_arg(argv[0]);
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || s.size() < 10 || s[4] != '-') {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
            sqlite3_result_null(c);
        else
            result_text(c, std::string(s));
        return;
    }
    std::string y(s.substr(0, 4)), m(s.substr(5, 2)), d(s.substr(8, 2));
    std::string time = s.size() >= 19 ? std::string(s.substr(11, 8)) : "00:00:00";
    std::string ms = s.size() >= 23 ? std::string(s.substr(20, 3)) : "000";
    std::string out;
    switch (sqlite3_value_int(argv[1])) {
    case 101:
        out = m + "/" + d + "/" + y;
        break;
    case 103:
        out = d + "/" + m + "/" + y;
        break;
    case 104:
        out = d + "." + m + "." + y;
        break;
    case 105:
        out = d + "-" + m + "-" + y;
        break;
    case 108:
        out = time;
        break;
    case 111:
        out = y + "/" + m + "/" + d;
        break;
    case 112:
        out = y + m + d;
        break;
    case 23:
        out = y + "-" + m + "-" + d;
        break;
    case 120:
        out = y + "-" + m + "-" + d + " " + time;
        break;
    case 121:
        out = y + "-" + m + "-" + d + " " + time + "." + ms;
        break;
    case 126:
        out = y + "-" + m + "-" + d + "T" + time + "." + ms;
        break;
    default:
        out = std::string(s);
        break;
    }
    result_text(c, out);
}

// tsql_date_pending(value, type): whether a stored value still needs converting.
void fn_date_pending(sqlite3_context* c, int, sqlite3_value** argv) {
    int t = sqlite3_value_type(argv[0]);
    bool pending = t != SQLITE_NULL &&
                   (t != SQLITE_TEXT || !is_stored_form(text_arg(argv[0]), date_type_arg(argv[1])));
    sqlite3_result_int(c, pending ? 1 : 0);
}

void fn_getdate(sqlite3_context* c, int, sqlite3_value**) {
    result_text(c, format_datetime(now_local(), SqlType::DateTime, 3));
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

// YEAR/MONTH/DAY of a stored date or datetime text.
template <int From, int Len> void fn_date_part(sqlite3_context* c, int, sqlite3_value** argv) {
    int t = sqlite3_value_type(argv[0]);
    std::string_view s = text_arg(argv[0]);
    if (t == SQLITE_NULL || s.size() < 10) {
        sqlite3_result_null(c);
        return;
    }
    sqlite3_result_int(c, std::stoi(std::string(s.substr(From, Len))));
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

struct Fn {
    const char* name;
    int args;
    void (*f)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
};

} // namespace

void register_functions(sqlite3* db, ConnContext* ctx) {
    sqlite3_create_collation(db, std::string(kCollation).c_str(), SQLITE_UTF8, nullptr, collate);
    static const Fn kFns[] = {
        {"tsql_datetime", 2, fn_datetime, false},
        {"tsql_datetime", 3, fn_datetime, false},
        {"tsql_date_pending", 2, fn_date_pending, true},
        {"tsql_date_cast", 2, fn_date_cast, true},
        {"tsql_datetime_style", 3, fn_datetime_style, false},
        {"tsql_style_text", 2, fn_style_text, true},
        {"tsql_getdate", 0, fn_getdate, false},
        {"like", 2, fn_like, true},
        {"like", 3, fn_like, true},
        {"upper", 1, fn_case<utf8_upper>, true},
        {"lower", 1, fn_case<utf8_lower>, true},
        {"tsql_len", 1, fn_len, true},
        {"tsql_left", 2, fn_left, false},
        {"tsql_right", 2, fn_right, false},
        {"tsql_charindex", 2, fn_charindex, true},
        {"tsql_charindex", 3, fn_charindex, true},
        {"tsql_year", 1, fn_date_part<0, 4>, true},
        {"tsql_month", 1, fn_date_part<5, 2>, true},
        {"tsql_day", 1, fn_date_part<8, 2>, true},
        {"tsql_duplicate", -1, fn_duplicate, false},
        {"tsql_conversion_error", 2, fn_conversion_error, false},
        {"tsql_object_id", 1, fn_object_id, false},
        {"tsql_object_id", 2, fn_object_id, false},
        {"tsql_rowcount", 0, fn_rowcount, false},
        {"tsql_trancount", 0, fn_trancount, false},
        {"tsql_error", 0, fn_error, false},
    };
    for (const Fn& f : kFns) {
        int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function_v2(db, f.name, f.args, flags, ctx, f.f, nullptr, nullptr, nullptr);
    }
}

} // namespace standin
