// Stock recomputation: every article's Giacenza1 to Giacenza5 rebuilt from the stock
// movements of deposits "01" to "05" of the same database.
#pragma once

#include "yearopen/context.h"

namespace yearopen {

// The message shown when the article register is empty.
inline const QString kNoArticlesMessage = QStringLiteral("Nessun Movimento trovato!");

// RIPRISTINA_MAGAZZINO: recomputes the stock on new_year, which the caller has opened (and may hold
// a transaction on). Has no handler of its own: a failure reaches the caller as db::Error. An empty
// article table ends it with StepEnd::CloseWindow.
StepResult recompute_stock(Context& context, db::Connection& new_year);

} // namespace yearopen
