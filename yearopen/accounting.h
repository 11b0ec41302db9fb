// The opening accounting movements: every accounting movement of the closing year copied
// into the new year under new numbers and rebuilt keys.
#pragma once

#include "yearopen/context.h"

namespace yearopen {

// CREAZIONE_MOVIMENTI_CONTABILI: copies the closing year's MOV_CONT into the new year's through the
// movement writer, without a transaction. Reports its failures itself and goes on.
StepResult copy_accounting_movements(Context& context, YearConnection& closing_year,
                                     YearConnection& new_year);

} // namespace yearopen
