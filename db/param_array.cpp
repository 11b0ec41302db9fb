#include "db/param_array.h"

#include "db/params.h"

#include <algorithm>
#include <cstring>

namespace db::detail {
namespace {

template <typename... F> struct overloaded : F... {
    using F::operator()...;
};
template <typename... F> overloaded(F...) -> overloaded<F...>;

// What a value is, for choosing the C type of its column.
enum class Kind { None, Bit, Integer, Real, Text, Date, Time, WholeTime, DateTime };

Kind kind_of(const Value& v) {
    return std::visit(overloaded{[](Null) { return Kind::None; },
                                 [](bool) { return Kind::Bit; },
                                 [](std::int64_t) { return Kind::Integer; },
                                 [](double) { return Kind::Real; },
                                 [](const QString&) { return Kind::Text; },
                                 [](const QDate&) { return Kind::Date; },
                                 [](const QTime&) { return Kind::Time; },
                                 [](const QDateTime&) { return Kind::DateTime; }},
                      v);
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
    // Times of day to the second travel as the plain time every driver knows (params.h).
    if (kind == Kind::Time &&
        std::all_of(rows.begin(), rows.end(), [c](const std::vector<Value>& row) {
            const QTime* t = std::get_if<QTime>(&row[c]);
            return !t || whole_seconds(*t);
        }))
        return Kind::WholeTime;
    return kind;
}

// A value as it travels in a text column.
QString text_of(const Value& v) {
    return std::visit(
        overloaded{[](Null) { return QString(); },
                   [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); },
                   [](std::int64_t n) { return QString::number(n); },
                   [](double r) { return QString::number(r, 'g', 17); },
                   [](const QString& s) { return s; },
                   // yyyymmdd reads the same under every DATEFORMAT; yyyy-mm-dd does not in a
                   // datetime.
                   [](const QDate& d) { return d.toString(QStringLiteral("yyyyMMdd")); },
                   [](const QTime& t) { return t.toString(QStringLiteral("HH:mm:ss.zzz")); },
                   [](const QDateTime& dt) {
                       return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
                   }},
        v);
}

// How a column of `kind` is declared to the driver and how wide each of its elements is.
ColumnLayout layout_of(Kind kind, const std::vector<std::vector<Value>>& rows, std::size_t c) {
    switch (kind) {
    case Kind::Bit:
        return {SQL_C_BIT, SQL_BIT, 1, 0, 1};
    case Kind::Integer:
        return {SQL_C_SBIGINT, SQL_BIGINT, 19, 0, sizeof(std::int64_t)};
    case Kind::Real:
        return {SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, sizeof(double)};
    case Kind::Date:
        return {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, sizeof(SQL_DATE_STRUCT)};
    case Kind::Time:
        // As a single parameter does: a timestamp carries the fractions to a time(3).
        return {SQL_C_TYPE_TIMESTAMP, kSqlTime2, 12, 3, sizeof(SQL_TIMESTAMP_STRUCT)};
    case Kind::WholeTime:
        return {SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, sizeof(SQL_TIME_STRUCT)};
    case Kind::DateTime:
        return {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, sizeof(SQL_TIMESTAMP_STRUCT)};
    case Kind::None:
    case Kind::Text:
        break;
    }
    qsizetype longest = 1;
    for (const auto& row : rows)
        if (!is_null(row[c]))
            longest = std::max(longest, text_of(row[c]).size());
    const auto size = static_cast<SQLULEN>(longest);
    // nvarchar(n) would keep only 4000
    return {SQL_C_WCHAR, size > kMaxNChars ? SQLSMALLINT{SQL_WLONGVARCHAR} : SQLSMALLINT{SQL_WVARCHAR},
            size, 0, static_cast<SQLLEN>((longest + 1) * sizeof(SQLWCHAR))};
}

template <typename T> void put(std::vector<unsigned char>& data, std::size_t row, const T& value) {
    std::memcpy(data.data() + row * sizeof(T), &value, sizeof(T));
}

// Writes the value of one row into the column's buffers, as the column's kind has it.
void put_value(BoundArrays::Column& col, Kind kind, std::size_t r, const Value& v) {
    if (is_null(v)) {
        col.indicator[r] = SQL_NULL_DATA;
        return;
    }
    switch (kind) {
    case Kind::Bit:
        col.data[r] = std::get<bool>(v) ? 1 : 0;
        return;
    case Kind::Integer:
        put(col.data, r, std::get<std::int64_t>(v));
        return;
    case Kind::Real:
        put(col.data, r,
            kind_of(v) == Kind::Integer ? static_cast<double>(std::get<std::int64_t>(v))
                                        : std::get<double>(v));
        return;
    case Kind::Date:
        put(col.data, r, date_struct(std::get<QDate>(v)));
        return;
    case Kind::Time:
        put(col.data, r, time_struct(std::get<QTime>(v)));
        return;
    case Kind::WholeTime:
        put(col.data, r, whole_time_struct(std::get<QTime>(v)));
        return;
    case Kind::DateTime:
        put(col.data, r, timestamp_struct(std::get<QDateTime>(v)));
        return;
    case Kind::None:
    case Kind::Text:
        break;
    }
    const QString text = text_of(v);
    std::memcpy(col.data.data() + r * static_cast<std::size_t>(col.layout.width), text.utf16(),
                static_cast<std::size_t>(text.size()) * sizeof(SQLWCHAR));
    col.indicator[r] = static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR));
}

void set_attribute(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value) {
    check(SQLSetStmtAttr(stmt, attribute, value, 0), SQL_HANDLE_STMT, stmt);
}

} // namespace

BoundArrays::BoundArrays(SQLHSTMT stmt, const std::vector<std::vector<Value>>& rows)
    : m_status(rows.size(), SQL_PARAM_UNUSED) {
    const std::size_t n = rows.size();
    const std::size_t width = n ? rows.front().size() : 0;
    m_columns.resize(width);
    for (std::size_t c = 0; c < width; ++c) {
        Column& col = m_columns[c];
        const Kind kind = column_kind(rows, c);
        col.layout = layout_of(kind, rows, c);
        col.data.assign(n * static_cast<std::size_t>(col.layout.width), 0);
        col.indicator.assign(n, 0);
        for (std::size_t r = 0; r < n; ++r)
            put_value(col, kind, r, rows[r][c]);
    }
    bind(stmt);
}

void BoundArrays::bind(SQLHSTMT stmt) {
    set_attribute(stmt, SQL_ATTR_PARAM_BIND_TYPE,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_PARAM_BIND_BY_COLUMN)));
    set_attribute(stmt, SQL_ATTR_PARAMSET_SIZE,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_status.size())));
    set_attribute(stmt, SQL_ATTR_PARAM_STATUS_PTR, m_status.data());
    set_attribute(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &m_processed);
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        Column& col = m_columns[c];
        const ColumnLayout& l = col.layout;
        check(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, l.c_type,
                               l.sql_type, l.size, l.digits, col.data.data(), l.width,
                               col.indicator.data()),
              SQL_HANDLE_STMT, stmt);
    }
}

} // namespace db::detail
