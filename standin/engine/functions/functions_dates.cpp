// The date and time functions: texts read by the session's DATEFORMAT, typed values moved
// between the date types, CONVERT's styles, GETDATE, YEAR, MONTH and DAY.
#include "functions.h"
#include "base/types.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace standin::fn_detail {
namespace {

SqlType date_type_arg(sqlite3_value* v) {
    // The names the translator writes are found first: this runs for every row a date
    // column takes.
    static constexpr std::pair<std::string_view, SqlType> kWritten[] = {
        {"datetime", SqlType::DateTime},   {"date", SqlType::Date},
        {"datetime2", SqlType::DateTime2}, {"smalldatetime", SqlType::SmallDateTime},
        {"time", SqlType::Time},
    };
    const std::string_view name = text_arg(v);
    for (const auto& [written, type] : kWritten)
        if (name == written)
            return type;
    std::optional<TypeInfo> t = make_type(name, 0, 0, false);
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
    case 0:
    case 100: { // "Jan  5 2023  9:07AM": day and hour blank-padded
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        int hour = std::stoi(time.substr(0, 2));
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s %2d %s %2d:%s%s", kMonths[(std::stoi(m) + 11) % 12],
                      std::stoi(d), y.c_str(), hour % 12 == 0 ? 12 : hour % 12,
                      time.substr(3, 2).c_str(), hour < 12 ? "AM" : "PM");
        out = buf;
        break;
    }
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

} // namespace

void register_date_functions(sqlite3* db, ConnContext* ctx) {
    static const Fn kFns[] = {
        {"tsql_datetime", 2, fn_datetime, false},
        {"tsql_datetime", 3, fn_datetime, false},
        {"tsql_date_pending", 2, fn_date_pending, true},
        {"tsql_date_cast", 2, fn_date_cast, true},
        {"tsql_datetime_style", 3, fn_datetime_style, false},
        {"tsql_style_text", 2, fn_style_text, true},
        {"tsql_getdate", 0, fn_getdate, false},
        {"tsql_year", 1, fn_date_part<0, 4>, true},
        {"tsql_month", 1, fn_date_part<5, 2>, true},
        {"tsql_day", 1, fn_date_part<8, 2>, true},
    };
    register_all(db, ctx, kFns, sizeof kFns / sizeof kFns[0]);
}

} // namespace standin::fn_detail
