// The picture beside "Powered By": a calendar page turning to the new year, drawn here.
#pragma once

#include <QPixmap>
#include <QSize>

namespace app {

QPixmap make_logo(QSize size, qreal device_pixel_ratio = 1.0);

} // namespace app
