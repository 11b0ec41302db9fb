#include "db/statement_calls.h"

#include <algorithm>

namespace db::detail {

std::vector<RawDiagnostic> raw_diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
    std::vector<RawDiagnostic> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    for (SQLSMALLINT i = 1;; ++i) {
        RawDiagnostic record;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, i, record.state.data(), &record.native,
                                      nullptr, 0, &length);
        if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc))
            break;
        record.message.assign(static_cast<std::size_t>(length) + 1, SQLWCHAR{0});
        rc = SQLGetDiagRecW(handle_type, handle, i, record.state.data(), &record.native,
                            record.message.data(), static_cast<SQLSMALLINT>(record.message.size()),
                            &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        record.message.resize(
            std::min(static_cast<std::size_t>(length < 0 ? 0 : length), record.message.size() - 1));
        record.state.back() = 0;
        // The row of a parameter array the record belongs to. Some drivers write it as a
        // 32-bit number: read into a zeroed buffer, anything outside the array is "unknown".
        if (!SQL_SUCCEEDED(SQLGetDiagFieldW(handle_type, handle, i, SQL_DIAG_ROW_NUMBER,
                                            &record.row, 0, nullptr)))
            record.row = 0;
        records.push_back(std::move(record));
    }
    return records;
}

CallOutcome outcome_of(SQLRETURN rc, SQLHSTMT stmt) {
    CallOutcome outcome{rc, {}};
    if (rc != SQL_SUCCESS && rc != SQL_NO_DATA)
        outcome.records = raw_diagnostics(SQL_HANDLE_STMT, stmt);
    return outcome;
}

std::vector<CallOutcome> execute_to_end(SQLHSTMT stmt, const SQLWCHAR* sql) {
    std::vector<CallOutcome> calls;
    calls.push_back(outcome_of(SQLExecDirectW(stmt, const_cast<SQLWCHAR*>(sql), SQL_NTS), stmt));
    // Each further message of a statement (a backup's percentages) comes as a result of
    // its own.
    while (SQL_SUCCEEDED(calls.back().rc) || calls.back().rc == SQL_NO_DATA) {
        const SQLRETURN rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA)
            break;
        calls.push_back(outcome_of(rc, stmt));
    }
    return calls;
}

} // namespace db::detail
