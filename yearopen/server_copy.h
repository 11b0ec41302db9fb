// The copy of the closing year's accounting movements done by the server: each chunk of
// movements one INSERT ... SELECT from the closing year, with the writer's key, numbering,
// cuts and defaults worked out in SQL. Rows the writer refuses for a missing key value get
// their boxes in order and no number; a chunk the table refuses is undone and written again
// through the movement writer, so that only the offending rows cost their numbers and show
// the server's messages.
#pragma once

#include "yearopen/context.h"

#include <optional>

namespace yearopen {

struct AccountingMovement;

// The writer's values for the current row of a closing-year "select * from MOV_CONT".
AccountingMovement movement_from(const db::RecordSet& rs);

// Copies every movement of the closing year's MOV_CONT (read on `closing`, the database
// closing_database) into the new year's (on `opening`). Returns why not, having written
// nothing, when the tables are not of the shape the statements rely on (a column missing, of
// another kind of type), or an empty text when there is no counter row (each movement will
// say so): the caller then copies row by row. Defaults of any
// kind are kept: an amount the writer leaves unset is left out of its row. A failure of the
// copy's own reads reaches the caller as db::Error.
std::optional<QString> copy_on_server(Context& context, db::Connection& closing,
                                      db::Connection& opening, const QString& closing_database);

} // namespace yearopen
