// Stock recomputation: every article's Giacenza1 to Giacenza5 rebuilt from the stock
// movements of deposits "01" to "05" of the same database.
#pragma once

#include "yearopen/context.h"

namespace yearopen {

inline const QString kNessunMovimento = QStringLiteral("Nessun Movimento trovato!");

// Recomputes the stock on Db, which the caller has opened (and may hold a transaction on).
// Has no handler of its own: a failure reaches the caller as db::Error. An empty article
// table closes the window, after which the caller must stop (host.closed()).
void RIPRISTINA_MAGAZZINO(Context& context, db::Connection& Db, const QString& NUMERO_AZIENDA);

} // namespace yearopen
