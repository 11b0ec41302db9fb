// Date arithmetic as SQL Server does it (DATEADD, DATEDIFF, DATEPART over the stored ISO
// texts), a float's text as CONCAT writes it, and DB_ID of an expression.
#include "functions.h"
#include "base/types.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace standin::fn_detail {
namespace {

constexpr std::int64_t kNanosPerDay = 86'400'000'000'000LL;

// Days since 1970-01-01.
std::int64_t days_of(const DateTimeParts& p) {
    using namespace std::chrono;
    return sys_days(year_month_day(year(p.year), month(static_cast<unsigned>(p.month)),
                                   day(static_cast<unsigned>(p.day))))
        .time_since_epoch()
        .count();
}

std::int64_t nanos_of_day(const DateTimeParts& p) {
    return ((p.hour * 60LL + p.minute) * 60LL + p.second) * 1'000'000'000LL + p.nanos;
}

DateTimeParts from_days(std::int64_t days, std::int64_t nanos) {
    using namespace std::chrono;
    year_month_day ymd{sys_days(sys_days::duration(days))};
    DateTimeParts p;
    p.year = static_cast<int>(ymd.year());
    p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    p.hour = static_cast<int>(nanos / 3'600'000'000'000LL);
    p.minute = static_cast<int>(nanos / 60'000'000'000LL % 60);
    p.second = static_cast<int>(nanos / 1'000'000'000LL % 60);
    p.nanos = static_cast<long>(nanos % 1'000'000'000LL);
    return p;
}

// A stored value of any date or time type ("hh:mm:ss..." alone is a time on 1900-01-01).
std::optional<DateTimeParts> stored_parts(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return std::nullopt;
    std::string_view s = text_arg(v);
    if (s.size() >= 8 && s[2] == ':') {
        DateTimeParts p = read_datetime("1900-01-01 " + std::string(s), SqlType::DateTime2,
                                        DateOrder::YMD);
        return p;
    }
    return read_datetime(s, SqlType::DateTime2, DateOrder::YMD);
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Sundays since a Sunday: DATEDIFF's week boundaries whatever DATEFIRST says.
std::int64_t weeks_of(std::int64_t days) {
    return floor_div(days + 4, 7); // 1970-01-01 was a Thursday
}

int last_day(int year, int month) {
    using namespace std::chrono;
    return static_cast<int>(static_cast<unsigned>(
        year_month_day_last(std::chrono::year(year),
                            month_day_last(std::chrono::month(static_cast<unsigned>(month))))
            .day()));
}

// The smallest and largest year a type holds.
std::pair<int, int> year_range(SqlType type) {
    switch (type) {
    case SqlType::DateTime:
        return {1753, 9999};
    case SqlType::SmallDateTime:
        return {1900, 2079};
    default:
        return {1, 9999};
    }
}

void fn_dateadd(sqlite3_context* c, int, sqlite3_value** argv) {
    std::string part(text_arg(argv[0]));
    SqlType type = make_type(text_arg(argv[3]), 0, 0, false).value_or(TypeInfo{}).type;
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    // A number with a fraction is cut, not rounded.
    double given = sqlite3_value_double(argv[1]);
    auto n = static_cast<std::int64_t>(std::trunc(given));
    SqlError overflow = make_error(517, 16, 1,
                                   "Adding a value to a '" + type_name(type) +
                                       "' column caused an overflow.",
                                   Abort::Statement);
    try {
        std::optional<DateTimeParts> p = stored_parts(argv[2]);
        std::int64_t days = days_of(*p), nanos = nanos_of_day(*p);
        std::int64_t months = part == "year" ? n * 12 : part == "quarter" ? n * 3 : 0;
        if (part == "month")
            months = n;
        if (months != 0 || part == "year" || part == "quarter" || part == "month") {
            std::int64_t total = p->year * 12LL + (p->month - 1) + months;
            std::int64_t year = floor_div(total, 12);
            if (year < 1 || year > 9999) {
                raise(c, overflow);
                return;
            }
            p->year = static_cast<int>(year);
            p->month = static_cast<int>(total - year * 12) + 1;
            p->day = std::min(p->day, last_day(p->year, p->month));
            days = days_of(*p);
        } else {
            std::int64_t unit = 0;
            if (part == "day" || part == "dayofyear" || part == "weekday")
                days += n;
            else if (part == "week")
                days += 7 * n;
            else if (part == "hour")
                unit = 3'600'000'000'000LL;
            else if (part == "minute")
                unit = 60'000'000'000LL;
            else if (part == "second")
                unit = 1'000'000'000LL;
            else if (part == "millisecond")
                unit = 1'000'000LL;
            else if (part == "microsecond")
                unit = 1'000LL;
            else if (part == "nanosecond")
                unit = 1;
            if (unit != 0) {
                // Whole days first, so that no count of nanoseconds overflows.
                std::int64_t per_day = kNanosPerDay / unit;
                days += n / per_day;
                nanos += (n % per_day) * unit;
                days += floor_div(nanos, kNanosPerDay);
                nanos -= floor_div(nanos, kNanosPerDay) * kNanosPerDay;
            }
        }
        if (days < -719162 || days > 2932896) { // 0001-01-01 .. 9999-12-31
            raise(c, overflow);
            return;
        }
        DateTimeParts out = from_days(days, nanos);
        auto [low, high] = year_range(type);
        if (out.year < low || out.year > high) {
            raise(c, overflow);
            return;
        }
        if (type == SqlType::Time)
            out = from_days(0, nanos);
        result_text(c, format_datetime(out, type,
                                       type == SqlType::DateTime2 || type == SqlType::Time ? 7
                                                                                          : 3));
    } catch (SqlError& e) {
        raise(c, std::move(e));
    }
}

void fn_datediff(sqlite3_context* c, int, sqlite3_value** argv) {
    std::string part(text_arg(argv[0]));
    try {
        std::optional<DateTimeParts> a = stored_parts(argv[1]);
        std::optional<DateTimeParts> b = stored_parts(argv[2]);
        if (!a || !b) {
            sqlite3_result_null(c);
            return;
        }
        std::int64_t da = days_of(*a), db = days_of(*b);
        std::int64_t diff = 0;
        if (part == "year")
            diff = b->year - a->year;
        else if (part == "quarter")
            diff = (b->year * 4LL + (b->month - 1) / 3) - (a->year * 4LL + (a->month - 1) / 3);
        else if (part == "month")
            diff = (b->year * 12LL + b->month) - (a->year * 12LL + a->month);
        else if (part == "day" || part == "dayofyear" || part == "weekday")
            diff = db - da;
        else if (part == "week")
            diff = weeks_of(db) - weeks_of(da);
        else {
            std::int64_t unit = part == "hour"          ? 3'600'000'000'000LL
                                : part == "minute"      ? 60'000'000'000LL
                                : part == "second"      ? 1'000'000'000LL
                                : part == "millisecond" ? 1'000'000LL
                                : part == "microsecond" ? 1'000LL
                                                        : 1;
            // Boundaries crossed: whole units of the time line between the two, counted as
            // whole days and the units within each day (every unit divides a day).
            std::int64_t per_day = kNanosPerDay / unit;
            if (std::abs(db - da) > 2147483647LL / per_day + 1)
                diff = db > da ? 2147483648LL : -2147483649LL;
            else
                diff = (db - da) * per_day + nanos_of_day(*b) / unit - nanos_of_day(*a) / unit;
        }
        if (diff > 2147483647LL || diff < -2147483648LL) {
            raise(c, make_error(535, 16, 1,
                                "The datediff function resulted in an overflow. The number of "
                                "dateparts separating two date/time instances is too large. Try "
                                "to use datediff with a less precise datepart.",
                                Abort::Statement));
            return;
        }
        sqlite3_result_int64(c, diff);
    } catch (SqlError& e) {
        raise(c, std::move(e));
    }
}

// DATEPART as us_english counts: weeks begin on Sunday, Sunday is weekday 1.
void fn_datepart(sqlite3_context* c, int, sqlite3_value** argv) {
    std::string part(text_arg(argv[0]));
    try {
        std::optional<DateTimeParts> p = stored_parts(argv[1]);
        if (!p) {
            sqlite3_result_null(c);
            return;
        }
        std::int64_t days = days_of(*p);
        DateTimeParts jan1 = *p;
        jan1.month = jan1.day = 1;
        std::int64_t day_of_year = days - days_of(jan1) + 1;
        std::int64_t weekday = (days + 4) - floor_div(days + 4, 7) * 7 + 1; // Sunday is 1
        std::int64_t v = 0;
        if (part == "year")
            v = p->year;
        else if (part == "quarter")
            v = (p->month - 1) / 3 + 1;
        else if (part == "month")
            v = p->month;
        else if (part == "dayofyear")
            v = day_of_year;
        else if (part == "day")
            v = p->day;
        else if (part == "week")
            v = weeks_of(days) - weeks_of(days_of(jan1)) + 1;
        else if (part == "weekday")
            v = weekday;
        else if (part == "hour")
            v = p->hour;
        else if (part == "minute")
            v = p->minute;
        else if (part == "second")
            v = p->second;
        else if (part == "millisecond")
            v = p->nanos / 1'000'000;
        else if (part == "microsecond")
            v = p->nanos / 1'000;
        else
            v = p->nanos;
        sqlite3_result_int64(c, v);
    } catch (SqlError& e) {
        raise(c, std::move(e));
    }
}

// A float as CAST(f AS varchar) writes it: six significant digits, a three-digit exponent.
void fn_float_text(sqlite3_context* c, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", sqlite3_value_double(argv[0]));
    std::string s = buf;
    if (std::size_t e = s.find('e'); e != std::string::npos && s.size() - e == 4)
        s.insert(e + 2, "0"); // e+06 -> e+006
    result_text(c, s);
}

void fn_db_id(sqlite3_context* c, int, sqlite3_value** argv) {
    ConnContext* ctx = ctx_of(c);
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || !ctx || !ctx->database_id) {
        sqlite3_result_null(c);
        return;
    }
    if (std::optional<std::int32_t> id = ctx->database_id(text_arg(argv[0])))
        sqlite3_result_int(c, *id);
    else
        sqlite3_result_null(c);
}

} // namespace

void register_arith_functions(sqlite3* db, ConnContext* ctx) {
    static const Fn kFns[] = {
        {"tsql_dateadd", 4, fn_dateadd, true},   {"tsql_datediff", 3, fn_datediff, true},
        {"tsql_datepart", 2, fn_datepart, true}, {"tsql_float_text", 1, fn_float_text, true},
        {"tsql_db_id", 1, fn_db_id, false},
    };
    register_all(db, ctx, kFns, sizeof kFns / sizeof kFns[0]);
}

} // namespace standin::fn_detail
