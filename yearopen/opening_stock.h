// The opening stock movements: each article's stock of deposits "01" and "02" carried into
// the new year as a load dated 1 January, then the new year's stock recomputed from them.
#pragma once

#include "yearopen/context.h"

namespace yearopen {

// cnCondivisa is the window's shared connection: reopened here on the closing year and left
// open there. Reports its failures itself; the "RIAPERTURA" guard ends the program.
void CREAZIONE_MOVIMENTI_MAGAZZINO(Context& context, db::Connection& cnCondivisa,
                                   const QString& NUMERO_AZIENDA, const QString& NomeDB,
                                   const QString& NomeDBNuovo);

} // namespace yearopen
