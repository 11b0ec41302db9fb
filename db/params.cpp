#include "db/params.h"

namespace db::detail {

SQL_DATE_STRUCT date_struct(const QDate& d) {
    SQL_DATE_STRUCT s{};
    s.year = static_cast<SQLSMALLINT>(d.year());
    s.month = static_cast<SQLUSMALLINT>(d.month());
    s.day = static_cast<SQLUSMALLINT>(d.day());
    return s;
}

SQL_TIMESTAMP_STRUCT timestamp_struct(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = static_cast<SQLSMALLINT>(d.year());
    ts.month = static_cast<SQLUSMALLINT>(d.month());
    ts.day = static_cast<SQLUSMALLINT>(d.day());
    ts.hour = static_cast<SQLUSMALLINT>(t.hour());
    ts.minute = static_cast<SQLUSMALLINT>(t.minute());
    ts.second = static_cast<SQLUSMALLINT>(t.second());
    ts.fraction = static_cast<SQLUINTEGER>(t.msec()) * 1000000u;
    return ts;
}

SQL_TIMESTAMP_STRUCT time_struct(const QTime& t) {
    return timestamp_struct(QDateTime(QDate(1900, 1, 1), t, Qt::UTC));
}

SQL_TIME_STRUCT whole_time_struct(const QTime& t) {
    SQL_TIME_STRUCT s{};
    s.hour = static_cast<SQLUSMALLINT>(t.hour());
    s.minute = static_cast<SQLUSMALLINT>(t.minute());
    s.second = static_cast<SQLUSMALLINT>(t.second());
    return s;
}

BoundParameters::BoundParameters(SQLHSTMT stmt, const std::vector<Value>& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        m_slots.emplace_back();
        bind_one(stmt, static_cast<SQLUSMALLINT>(i + 1), params[i], m_slots.back());
    }
}

void BoundParameters::bind_one(SQLHSTMT stmt, SQLUSMALLINT number, const Value& value, Slot& slot) {
    SQLSMALLINT c_type = SQL_C_WCHAR;
    SQLSMALLINT sql_type = SQL_WVARCHAR;
    SQLULEN column_size = 1;
    SQLSMALLINT digits = 0;
    SQLPOINTER buffer = nullptr;
    SQLLEN buffer_length = 0;

    if (is_null(value)) {
        // An untyped Null travels as nvarchar, which the server converts to any column type.
        slot.indicator = SQL_NULL_DATA;
        buffer = &slot.scalar;
    } else if (const bool* b = std::get_if<bool>(&value)) {
        slot.scalar.bit = *b ? 1 : 0;
        c_type = SQL_C_BIT;
        sql_type = SQL_BIT;
        buffer = &slot.scalar.bit;
    } else if (const std::int64_t* n = std::get_if<std::int64_t>(&value)) {
        slot.scalar.integer = *n;
        c_type = SQL_C_SBIGINT;
        sql_type = SQL_BIGINT;
        column_size = 19;
        buffer = &slot.scalar.integer;
    } else if (const double* r = std::get_if<double>(&value)) {
        slot.scalar.real = *r;
        c_type = SQL_C_DOUBLE;
        sql_type = SQL_DOUBLE;
        column_size = 15;
        buffer = &slot.scalar.real;
    } else if (const QString* s = std::get_if<QString>(&value)) {
        slot.text = *s;
        const auto chars = static_cast<SQLULEN>(slot.text.size());
        column_size = chars == 0 ? 1 : chars;
        if (chars > kMaxNChars)
            sql_type = SQL_WLONGVARCHAR; // nvarchar(max): nvarchar(n) stops at 4000
        slot.indicator = static_cast<SQLLEN>(chars * sizeof(SQLWCHAR));
        buffer = const_cast<SQLWCHAR*>(wide(slot.text));
        buffer_length = slot.indicator;
    } else if (const QDate* d = std::get_if<QDate>(&value)) {
        slot.scalar.date = date_struct(*d);
        c_type = SQL_C_TYPE_DATE;
        sql_type = SQL_TYPE_DATE;
        column_size = 10;
        buffer = &slot.scalar.date;
    } else if (const QTime* t = std::get_if<QTime>(&value); t && whole_seconds(*t)) {
        slot.scalar.time = whole_time_struct(*t);
        c_type = SQL_C_TYPE_TIME;
        sql_type = SQL_TYPE_TIME;
        column_size = 8;
        buffer = &slot.scalar.time;
    } else if (t) {
        slot.scalar.timestamp = time_struct(*t);
        c_type = SQL_C_TYPE_TIMESTAMP;
        sql_type = kSqlTime2;
        column_size = 12;
        digits = 3;
        buffer = &slot.scalar.timestamp;
    } else if (const QDateTime* dt = std::get_if<QDateTime>(&value)) {
        slot.scalar.timestamp = timestamp_struct(*dt);
        c_type = SQL_C_TYPE_TIMESTAMP;
        sql_type = SQL_TYPE_TIMESTAMP;
        column_size = 23; // datetime
        digits = 3;
        buffer = &slot.scalar.timestamp;
    }

    check(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, c_type, sql_type, column_size, digits,
                           buffer, buffer_length, &slot.indicator),
          SQL_HANDLE_STMT, stmt);
}

} // namespace db::detail
