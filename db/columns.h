// Reading the columns of a result into db::Value by their SQL type. Internal to db/.
#pragma once

#include "db/handles.h"

#include <QHash>

namespace db::detail {

struct Column {
    QString name;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
};

// The result's columns (SQLNumResultCols + SQLDescribeColW); empty when it has none.
std::vector<Column> describe(SQLHSTMT stmt);

// The value of column `index` (0-based) of the current row; call in column order.
Value read_value(SQLHSTMT stmt, int index, const Column& column);

// Field names matched without regard to case; the first of equal names wins.
class FieldIndex {
public:
    FieldIndex() = default;
    explicit FieldIndex(const std::vector<Column>& columns);
    int find(const QString& name) const; // -1 when there is no such field

private:
    QHash<QString, int> m_by_name;
};

} // namespace db::detail
