#include "app/logo.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace app {

namespace {

const QColor kInk(0x1f, 0x3a, 0x5f);
const QColor kAccent(0xd9, 0x48, 0x2b);

void draw_page(QPainter& p, const QRectF& page) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(page, 4, 4);

    // The page's binding strip with its two rings.
    const QRectF strip(page.left(), page.top(), page.width(), page.height() * 0.26);
    QPainterPath top;
    top.addRoundedRect(strip, 4, 4);
    p.fillPath(top, kAccent);
    p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
    for (const qreal x : {0.3, 0.7}) {
        const qreal cx = page.left() + page.width() * x;
        p.drawLine(QPointF(cx, page.top() - 4), QPointF(cx, page.top() + 5));
    }

    // Ruled lines, as on a ledger page.
    p.setPen(QPen(QColor(0xb8, 0xc4, 0xd2), 1));
    for (int row = 0; row < 3; ++row) {
        const qreal y = strip.bottom() + page.height() * (0.2 + 0.17 * row);
        p.drawLine(QPointF(page.left() + 6, y), QPointF(page.right() - 6, y));
    }
}

void draw_arrow(QPainter& p, const QRectF& area) {
    // A turning arrow under the page's corner: the year that opens.
    const QRectF arc(area.width() * 0.46, area.height() * 0.44, area.width() * 0.4,
                     area.height() * 0.4);
    p.setPen(QPen(kAccent, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(arc, -100 * 16, 190 * 16);
    // The arc ends at its top, heading left: the head points that way.
    const QPointF tip(arc.center().x() - 2, arc.top());
    QPainterPath head;
    head.moveTo(tip + QPointF(-6, 0));
    head.lineTo(tip + QPointF(2, -5.5));
    head.lineTo(tip + QPointF(2, 5.5));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPath(head);
}

} // namespace

QPixmap make_logo(QSize size, qreal device_pixel_ratio) {
    QPixmap pixmap(size * device_pixel_ratio);
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    pixmap.fill(Qt::transparent);

    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, size.width(), size.height());

    QLinearGradient sky(area.topLeft(), area.bottomRight());
    sky.setColorAt(0, QColor(0xe8, 0xef, 0xf7));
    sky.setColorAt(1, QColor(0xc6, 0xd6, 0xe9));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawEllipse(area.adjusted(1, 1, -1, -1));

    const QRectF page(area.width() * 0.16, area.height() * 0.16, area.width() * 0.5,
                      area.height() * 0.56);
    draw_page(p, page);

    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(qMax(8, size.height() / 5));
    p.setFont(font);
    p.setPen(kInk);
    p.drawText(page.adjusted(0, page.height() * 0.26, 0, 0), Qt::AlignCenter, QStringLiteral("+1"));

    draw_arrow(p, area);
    return pixmap;
}

} // namespace app
