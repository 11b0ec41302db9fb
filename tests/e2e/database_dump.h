// A company database read back whole, for comparing before and after a run: the shared
// harness's rows and snapshots under the names the end-to-end suites use.
#pragma once

#include "tests/support/batch_harness.h"

namespace e2e {

using test_support::query_rows;
using test_support::script_for_year;
using Dump = test_support::Snapshot;

inline Dump dump_database(const test_support::Standin& server, const QString& database) {
    return test_support::snapshot(server, database);
}

} // namespace e2e
