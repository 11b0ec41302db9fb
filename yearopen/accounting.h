// The opening accounting movements: every accounting movement of the closing year copied
// into the new year under new numbers and rebuilt keys.
#pragma once

#include "yearopen/context.h"

namespace yearopen {

// Copies the closing year's MOV_CONT into the new year's through the movement writer, on
// two connections of its own and without a transaction. Reports its failures itself.
void CREAZIONE_MOVIMENTI_CONTABILI(Context& context, const QString& NUMERO_AZIENDA,
                                   const QString& NomeDB, const QString& NomeDBNuovo);

} // namespace yearopen
