#include "db/columns.h"

#include <array>

namespace db::detail {

namespace {

constexpr SQLSMALLINT kSqlTime2 = -154;          // SQL_SS_TIME2, time(n)
constexpr SQLSMALLINT kSqlDateTimeOffset = -155; // SQL_SS_TIMESTAMPOFFSET
constexpr std::size_t kChunkChars = 2048;

void get(SQLHSTMT stmt, int index, SQLSMALLINT c_type, SQLPOINTER buffer, SQLLEN length,
         SQLLEN* indicator) {
    check(SQLGetData(stmt, static_cast<SQLUSMALLINT>(index + 1), c_type, buffer, length, indicator),
          SQL_HANDLE_STMT, stmt);
}

// Long texts (nvarchar(max), text) arrive in as many chunks as they need.
Value read_text(SQLHSTMT stmt, int index) {
    std::array<SQLWCHAR, kChunkChars> chunk{};
    QString text;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(stmt, static_cast<SQLUSMALLINT>(index + 1), SQL_C_WCHAR,
                                        chunk.data(), sizeof(chunk), &indicator);
        if (rc == SQL_NO_DATA)
            break;
        check(rc, SQL_HANDLE_STMT, stmt);
        if (indicator == SQL_NULL_DATA)
            return Null{};
        const qsizetype capacity = kChunkChars - 1; // the driver ends each chunk with a 0
        qsizetype got = capacity;
        if (indicator != SQL_NO_TOTAL && indicator / qsizetype(sizeof(SQLWCHAR)) < capacity)
            got = indicator / qsizetype(sizeof(SQLWCHAR));
        text.append(from_wide(chunk.data(), got));
        if (rc == SQL_SUCCESS)
            break;
    }
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

// "hh:mm:ss[.fffffff]", the text form of time(n); QTime keeps milliseconds.
Value parse_time(const Value& text) {
    if (is_null(text))
        return Null{};
    const QString s = std::get<QString>(text).trimmed();
    const QString whole = s.left(8);
    QTime t = QTime::fromString(whole, QStringLiteral("HH:mm:ss"));
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (t.isValid() && dot > 0) {
        const QString digits = (s.mid(dot + 1) + QStringLiteral("000")).left(3);
        t = t.addMSecs(digits.toInt());
    }
    if (!t.isValid())
        fail(QStringLiteral("22007"), QStringLiteral("Unreadable time value \"%1\".").arg(s));
    return t;
}

} // namespace

std::vector<Column> describe(SQLHSTMT stmt) {
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt);
    std::vector<Column> columns;
    columns.reserve(static_cast<std::size_t>(count));
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        std::array<SQLWCHAR, 256> name{};
        SQLSMALLINT name_length = 0;
        Column c;
        SQLSMALLINT nullable = 0;
        check(SQLDescribeColW(stmt, i, name.data(), static_cast<SQLSMALLINT>(name.size()),
                              &name_length, &c.type, &c.size, &c.digits, &nullable),
              SQL_HANDLE_STMT, stmt);
        c.name = from_wide(name.data(), std::min<qsizetype>(name_length, name.size() - 1));
        columns.push_back(std::move(c));
    }
    return columns;
}

Value read_value(SQLHSTMT stmt, int index, const Column& column) {
    SQLLEN indicator = 0;
    switch (column.type) {
    case SQL_BIT: {
        unsigned char bit = 0;
        get(stmt, index, SQL_C_BIT, &bit, sizeof bit, &indicator);
        return indicator == SQL_NULL_DATA ? Value{} : Value{bit != 0};
    }
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
        std::int64_t n = 0;
        get(stmt, index, SQL_C_SBIGINT, &n, sizeof n, &indicator);
        return indicator == SQL_NULL_DATA ? Value{} : Value{n};
    }
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        if (column.digits == 0 && column.size <= 18) {
            std::int64_t n = 0;
            get(stmt, index, SQL_C_SBIGINT, &n, sizeof n, &indicator);
            return indicator == SQL_NULL_DATA ? Value{} : Value{n};
        }
        [[fallthrough]];
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        double r = 0;
        get(stmt, index, SQL_C_DOUBLE, &r, sizeof r, &indicator);
        return indicator == SQL_NULL_DATA ? Value{} : Value{r};
    }
    case SQL_TYPE_DATE: {
        SQL_DATE_STRUCT d{};
        get(stmt, index, SQL_C_TYPE_DATE, &d, sizeof d, &indicator);
        if (indicator == SQL_NULL_DATA)
            return Null{};
        return QDate(d.year, d.month, d.day);
    }
    case SQL_TYPE_TIME:
    case kSqlTime2:
        return parse_time(read_text(stmt, index));
    case SQL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT ts{};
        get(stmt, index, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator);
        if (indicator == SQL_NULL_DATA)
            return Null{};
        // Wall-clock values in UTC terms, so that no local daylight-saving gap shifts them.
        return QDateTime(
            QDate(ts.year, ts.month, ts.day),
            QTime(ts.hour, ts.minute, ts.second, static_cast<int>(ts.fraction / 1000000u)),
            Qt::UTC);
    }
    case kSqlDateTimeOffset:
    default:
        return read_text(stmt, index);
    }
}

FieldIndex::FieldIndex(const std::vector<Column>& columns) {
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const QString key = columns[static_cast<std::size_t>(i)].name.toCaseFolded();
        if (!m_by_name.contains(key))
            m_by_name.insert(key, i);
    }
}

int FieldIndex::find(const QString& name) const {
    return m_by_name.value(name.toCaseFolded(), -1);
}

} // namespace db::detail
