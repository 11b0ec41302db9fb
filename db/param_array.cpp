#include "db/param_array.h"

#include "db/params.h"

#include <algorithm>
#include <cstring>

namespace db::detail {
namespace {

enum class Kind { None, Bit, Integer, Real, Text, Date, Time, DateTime };

Kind kind_of(const Value& v) {
    switch (v.index()) {
    case 1:
        return Kind::Bit;
    case 2:
        return Kind::Integer;
    case 3:
        return Kind::Real;
    case 4:
        return Kind::Text;
    case 5:
        return Kind::Date;
    case 6:
        return Kind::Time;
    case 7:
        return Kind::DateTime;
    default:
        return Kind::None;
    }
}

// One C type per column: the kind all its values share; numbers of both kinds as doubles;
// anything else mixed travels as text, which the server converts to the column's type.
Kind column_kind(const std::vector<std::vector<Value>>& rows, std::size_t c) {
    Kind kind = Kind::None;
    for (const auto& row : rows) {
        const Kind k = kind_of(row[c]);
        if (k == Kind::None || k == kind)
            continue;
        if (kind == Kind::None)
            kind = k;
        else if ((kind == Kind::Integer && k == Kind::Real) ||
                 (kind == Kind::Real && k == Kind::Integer))
            kind = Kind::Real;
        else
            return Kind::Text;
    }
    return kind;
}

QString text_of(const Value& v) {
    switch (kind_of(v)) {
    case Kind::Bit:
        return std::get<bool>(v) ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Integer:
        return QString::number(std::get<std::int64_t>(v));
    case Kind::Real:
        return QString::number(std::get<double>(v), 'g', 17);
    case Kind::Text:
        return std::get<QString>(v);
    case Kind::Date:
        // yyyymmdd reads the same under every DATEFORMAT; yyyy-mm-dd does not in a datetime.
        return std::get<QDate>(v).toString(QStringLiteral("yyyyMMdd"));
    case Kind::Time:
        return std::get<QTime>(v).toString(QStringLiteral("HH:mm:ss.zzz"));
    case Kind::DateTime:
        return std::get<QDateTime>(v).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    case Kind::None:
        break;
    }
    return {};
}

template <typename T> void put(std::vector<unsigned char>& data, std::size_t row, const T& value) {
    std::memcpy(data.data() + row * sizeof(T), &value, sizeof(T));
}

} // namespace

BoundArrays::BoundArrays(SQLHSTMT stmt, const std::vector<std::vector<Value>>& rows)
    : m_status(rows.size(), SQL_PARAM_UNUSED) {
    const std::size_t n = rows.size();
    const std::size_t width = n ? rows.front().size() : 0;
    m_columns.resize(width);
    for (std::size_t c = 0; c < width; ++c) {
        Column& col = m_columns[c];
        col.indicator.assign(n, 0);
        const Kind kind = column_kind(rows, c);
        switch (kind) {
        case Kind::Bit:
            col.c_type = SQL_C_BIT, col.sql_type = SQL_BIT, col.width = 1;
            break;
        case Kind::Integer:
            col.c_type = SQL_C_SBIGINT, col.sql_type = SQL_BIGINT, col.size = 19;
            col.width = sizeof(std::int64_t);
            break;
        case Kind::Real:
            col.c_type = SQL_C_DOUBLE, col.sql_type = SQL_DOUBLE, col.size = 15;
            col.width = sizeof(double);
            break;
        case Kind::Date:
            col.c_type = SQL_C_TYPE_DATE, col.sql_type = SQL_TYPE_DATE, col.size = 10;
            col.width = sizeof(SQL_DATE_STRUCT);
            break;
        case Kind::Time:
            // As a single parameter does: a timestamp carries the fractions to a time(3).
            col.c_type = SQL_C_TYPE_TIMESTAMP, col.sql_type = kSqlTime2, col.size = 12;
            col.digits = 3, col.width = sizeof(SQL_TIMESTAMP_STRUCT);
            break;
        case Kind::DateTime:
            col.c_type = SQL_C_TYPE_TIMESTAMP, col.sql_type = SQL_TYPE_TIMESTAMP;
            col.size = 23, col.digits = 3, col.width = sizeof(SQL_TIMESTAMP_STRUCT);
            break;
        case Kind::None:
        case Kind::Text: {
            qsizetype longest = 1;
            for (const auto& row : rows)
                if (!is_null(row[c]))
                    longest = std::max(longest, text_of(row[c]).size());
            col.size = static_cast<SQLULEN>(longest);
            if (col.size > kMaxNChars)
                col.sql_type = SQL_WLONGVARCHAR; // nvarchar(n) would keep only 4000
            col.width = static_cast<SQLLEN>((longest + 1) * sizeof(SQLWCHAR));
            break;
        }
        }
        col.data.assign(n * static_cast<std::size_t>(col.width), 0);
        for (std::size_t r = 0; r < n; ++r) {
            const Value& v = rows[r][c];
            if (is_null(v)) {
                col.indicator[r] = SQL_NULL_DATA;
                continue;
            }
            switch (kind) {
            case Kind::Bit:
                col.data[r] = std::get<bool>(v) ? 1 : 0;
                break;
            case Kind::Integer:
                put(col.data, r, std::get<std::int64_t>(v));
                break;
            case Kind::Real:
                put(col.data, r,
                    kind_of(v) == Kind::Integer ? static_cast<double>(std::get<std::int64_t>(v))
                                                : std::get<double>(v));
                break;
            case Kind::Date:
                put(col.data, r, date_struct(std::get<QDate>(v)));
                break;
            case Kind::Time:
                put(col.data, r, time_struct(std::get<QTime>(v)));
                break;
            case Kind::DateTime:
                put(col.data, r, timestamp_struct(std::get<QDateTime>(v)));
                break;
            case Kind::None:
            case Kind::Text: {
                const QString text = text_of(v);
                std::memcpy(col.data.data() + r * static_cast<std::size_t>(col.width), text.utf16(),
                            static_cast<std::size_t>(text.size()) * sizeof(SQLWCHAR));
                col.indicator[r] = static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR));
                break;
            }
            }
        }
    }

    check(SQLSetStmtAttr(
              stmt, SQL_ATTR_PARAM_BIND_TYPE,
              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_PARAM_BIND_BY_COLUMN)), 0),
          SQL_HANDLE_STMT, stmt, kCommandFailed);
    check(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE,
                         reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(n)), 0),
          SQL_HANDLE_STMT, stmt, kCommandFailed);
    check(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, m_status.data(), 0), SQL_HANDLE_STMT,
          stmt, kCommandFailed);
    check(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &m_processed, 0), SQL_HANDLE_STMT,
          stmt, kCommandFailed);
    for (std::size_t c = 0; c < width; ++c) {
        Column& col = m_columns[c];
        check(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, col.c_type,
                               col.sql_type, col.size, col.digits, col.data.data(), col.width,
                               col.indicator.data()),
              SQL_HANDLE_STMT, stmt, kCommandFailed);
    }
}

} // namespace db::detail
