// A company database read back whole, for comparing before and after a run.
#pragma once

#include "tests/support/standin.h"

#include <QMap>
#include <QStringList>

namespace e2e {

// The rows of a query, each as its fields' texts joined by "|" (Null as "NULL"), in the
// order the query gives.
QStringList query_rows(const test_support::Standin& server, const QString& database,
                       const QString& sql);

// Every table of a database: its name in upper case -> its rows, each as "column=value"
// pairs joined by "|", sorted, so that two dumps compare whatever order a scan gives.
using Dump = QMap<QString, QStringList>;
Dump dump_database(const test_support::Standin& server, const QString& database);

// Reads a T-SQL file and puts the years in for $(YEAR), $(PREV_YEAR) and $(NEXT_YEAR).
QString script_for_year(const QString& path, int year);

} // namespace e2e
