// Archive initialisation: the new year starts from empty movement and document archives
// and from counters at zero.
#pragma once

#include "yearopen/context.h"

#include <QStringList>

namespace yearopen {

// gEsistenza_Tabella: whether the database `connection` is connected to holds a table of
// that name, compared in upper case without surrounding blanks. False for a closed
// connection and on any error.
bool has_table(db::Connection& connection, const QString& table);

// The 33 counters of CONTATORI the initialisation resets to 0, in their order.
QStringList reset_counter_names();
// Whether the document tables of a causal of this table name are kept (exact names).
bool keeps_document_tables(const QString& name);

// INIZIALIZZAZIONE_FILE: empties the new year's archives and resets its counters in one transaction
// on new_year. Reports its failures itself and goes on.
StepResult initialise_archives(Context& context, YearConnection& new_year);

} // namespace yearopen
