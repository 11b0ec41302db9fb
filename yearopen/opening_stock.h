// The opening stock movements: each article's stock of deposits "01" and "02" carried into
// the new year as a load dated 1 January, then the new year's stock recomputed from them.
#pragma once

#include "yearopen/context.h"

namespace yearopen {

// CREAZIONE_MOVIMENTI_MAGAZZINO: writes the movements into new_year from the articles of
// closing_year, then recomputes the new year's stock. Reports its failures itself and goes on; a
// new year that already holds an opening ("RIAPERTURA") ends it with StepEnd::EndProgram, before
// anything is written.
StepResult write_opening_stock(Context& context, YearConnection& closing_year,
                               YearConnection& new_year);

} // namespace yearopen
