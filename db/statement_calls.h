// The ODBC calls of a statement that runs on a worker thread, and what they returned, in
// plain C++ over the ODBC API. Nothing here uses Qt: Qt keeps state per thread (the regular
// expressions' stack, for one) that it tears down as the thread ends, and under Windows that
// tear-down on a thread Qt did not start has crashed the program. This file and its .cpp are
// built into a library of their own that does not link Qt, so a Qt header included here
// fails the build. Internal to db/.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <array>
#include <vector>

namespace db::detail {

// A diagnostic record as the driver gave it: turned into a Diagnostic (text, prefixes
// stripped) by parsed(), on the caller's thread.
struct RawDiagnostic {
    std::array<SQLWCHAR, 6> state{}; // five characters and a terminating zero
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> message; // without a terminating zero
    SQLLEN row = 0;                // SQL_DIAG_ROW_NUMBER, 0 when the driver does not say
};

// Every diagnostic record of a handle, SQLGetDiagRecW until SQL_NO_DATA.
std::vector<RawDiagnostic> raw_diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

// One call's return code and, when it is neither a plain success nor SQL_NO_DATA, the
// statement's diagnostic records read right after it.
struct CallOutcome {
    SQLRETURN rc = SQL_SUCCESS;
    std::vector<RawDiagnostic> records;
};
CallOutcome outcome_of(SQLRETURN rc, SQLHSTMT stmt);

// Executes `sql` (zero-terminated) on `stmt` and moves through each further result until
// there is none or a call fails: every call's outcome, in order, the final SQL_NO_DATA of
// SQLMoreResults left out.
std::vector<CallOutcome> execute_to_end(SQLHSTMT stmt, const SQLWCHAR* sql);

} // namespace db::detail
