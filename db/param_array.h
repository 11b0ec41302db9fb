// Binding rows of db::Value parameters as ODBC parameter arrays (column-wise), so that a
// statement runs once per row in one request. Internal to db/.
#pragma once

#include "db/handles.h"

#include <vector>

namespace db::detail {

// How one column of a parameter array is declared to the driver.
struct ColumnLayout {
    SQLSMALLINT c_type = SQL_C_WCHAR;
    SQLSMALLINT sql_type = SQL_WVARCHAR;
    SQLULEN size = 1;
    SQLSMALLINT digits = 0;
    SQLLEN width = 0; // bytes per element
};

class BoundArrays {
public:
    // Binds rows.size() parameter sets; every row must have the same number of values.
    BoundArrays(SQLHSTMT stmt, const std::vector<std::vector<Value>>& rows);
    BoundArrays(const BoundArrays&) = delete;
    BoundArrays& operator=(const BoundArrays&) = delete;

    // SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, ... per row, once executed.
    const std::vector<SQLUSMALLINT>& status() const { return m_status; }

    // One column's values, element after element, as the driver reads them.
    struct Column {
        ColumnLayout layout;
        std::vector<unsigned char> data;
        std::vector<SQLLEN> indicator;
    };

private:
    void bind(SQLHSTMT stmt);

    std::vector<Column> m_columns;
    std::vector<SQLUSMALLINT> m_status;
    SQLULEN m_processed = 0;
};

} // namespace db::detail
