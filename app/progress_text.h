// The progress as the operator reads it, beside the bar in the window and on the batch
// front end's progress line.
#pragma once

#include "host/host.h"

#include <QString>

namespace app {

// Empty for Work::None.
QString progress_text(const run::Progress& progress);

// The bar's position in thousandths, or -1 when the total is not known.
int progress_per_mille(const run::Progress& progress);

} // namespace app
