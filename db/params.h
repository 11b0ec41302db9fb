// Binding db::Value parameters to "?" markers. Internal to db/.
#pragma once

#include "db/handles.h"

#include <deque>

namespace db::detail {

inline constexpr SQLSMALLINT kSqlTime2 = -154; // SQL_SS_TIME2, the server's time(n)
inline constexpr SQLULEN kMaxNChars = 4000;    // above this a text travels as nvarchar(max)

// The driver's structures for dates and date-times. A time of day to the second travels
// as the plain ODBC time (SQL_C_TYPE_TIME to SQL_TYPE_TIME), which every SQL Server driver
// takes, the old "SQL Server" one too; a time with fractions of a second as a timestamp on
// 1900-01-01 to the server's time(n) (SQL_SS_TIME2, which only SQL Server Native Client
// 10.0 and the later drivers know): the plain time structure has no fractions.
SQL_DATE_STRUCT date_struct(const QDate& d);
SQL_TIMESTAMP_STRUCT timestamp_struct(const QDateTime& dt);
SQL_TIMESTAMP_STRUCT time_struct(const QTime& t);
SQL_TIME_STRUCT whole_time_struct(const QTime& t);
inline bool whole_seconds(const QTime& t) { return t.msec() == 0; }

// Owns the buffers that the driver reads at execution; keep it alive until the statement
// has been executed.
class BoundParameters {
public:
    BoundParameters(SQLHSTMT stmt, const std::vector<Value>& params);
    BoundParameters(const BoundParameters&) = delete;
    BoundParameters& operator=(const BoundParameters&) = delete;

private:
    struct Slot {
        SQLLEN indicator = 0;
        union {
            unsigned char bit;
            std::int64_t integer;
            double real;
            SQL_DATE_STRUCT date;
            SQL_TIMESTAMP_STRUCT timestamp;
            SQL_TIME_STRUCT time;
        } scalar{};
        QString text;
    };
    void bind_one(SQLHSTMT stmt, SQLUSMALLINT number, const Value& value, Slot& slot);

    std::deque<Slot> m_slots; // stable addresses
};

} // namespace db::detail
