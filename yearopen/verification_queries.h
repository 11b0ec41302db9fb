// The two larger parts of the verification, each a few set-based queries.
#pragma once

#include "yearopen/counter_row.h"
#include "yearopen/verification.h"

namespace yearopen::verification::detail {

std::int64_t as_int(const db::Value& v); // Null gives 0
double as_double(const db::Value& v);    // Null gives 0

// The row of CONTATORI the run numbered from; where the table cannot say which, the one
// the server gives first.
CounterRow counter_row(db::Connection& cn);

// closing: the closing year's database as a prefix of three-part names ("[db].dbo.").
StockCheck check_stock(db::Connection& new_year, const QString& closing);
AccountingCheck check_accounting(db::Connection& new_year, const QString& closing);

} // namespace yearopen::verification::detail
