#include "gui/widgets/FolderIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

// Drawn here rather than read from picture files: the first picture read
// makes Qt list its image-format plugins and decode every file of the icon,
// about a millisecond of the start-up before the window can first paint,
// while drawing all ten takes a fraction of that. Each scale is drawn on its
// own grid rather than scaled from one bitmap, so edges stay sharp.

namespace {

struct Colours {
    QColor outline, back, backShade, paper, paperLine, frontLight, frontDark;
};

const Colours kNormal{QColor(0x7a, 0x5a, 0x00), QColor(0xe0, 0xa8, 0x10), QColor(0xc0, 0x88, 0x00),
                      QColor(0xff, 0xff, 0xff), QColor(0xa0, 0xa0, 0xa0), QColor(0xff, 0xec, 0x8c),
                      QColor(0xf4, 0xc4, 0x20)};
const Colours kGreyed{QColor(0x80, 0x80, 0x80), QColor(0xb4, 0xb4, 0xb4), QColor(0xa0, 0xa0, 0xa0),
                      QColor(0xf4, 0xf4, 0xf4), QColor(0xc0, 0xc0, 0xc0), QColor(0xe4, 0xe4, 0xe4),
                      QColor(0xc8, 0xc8, 0xc8)};

} // namespace

QImage folderImage(int px, bool greyed)
{
    const Colours& c = greyed ? kGreyed : kNormal;
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = px / 20.0;
    p.scale(s, s);
    // Outlines one device pixel wide at every scale, on pixel centres.
    QPen pen(c.outline, 1.0 / s);
    pen.setJoinStyle(Qt::MiterJoin);
    const qreal h = 0.5 / s;

    // The back of the folder with its tab.
    QPolygonF back({{1 + h, 3 + h}, {7 + h, 3 + h}, {9 + h, 5 + h}, {16 + h, 5 + h}, {16 + h, 16 + h}, {1 + h, 16 + h}});
    p.setPen(pen);
    p.setBrush(c.back);
    p.drawPolygon(back);
    p.fillRect(QRectF(2, 6, 14, 1), c.backShade);

    // A sheet of paper sticking out of it.
    QPolygonF paper({{4 + h, 6 + h}, {14 + h, 6 + h}, {14 + h, 13 + h}, {4 + h, 13 + h}});
    p.setPen(QPen(c.paperLine, 1.0 / s));
    p.setBrush(c.paper);
    p.drawPolygon(paper);
    for (int y = 8; y <= 10; y += 2)
        p.fillRect(QRectF(6, y, 6, 1.0 / s), c.paperLine);

    // The front flap, opened towards the viewer.
    QPolygonF front({{5 + h, 9 + h}, {19 + h, 9 + h}, {16 + h, 16 + h}, {1 + h, 16 + h}});
    QLinearGradient g(QPointF(0, 9), QPointF(0, 16));
    g.setColorAt(0, c.frontLight);
    g.setColorAt(1, c.frontDark);
    p.setPen(pen);
    p.setBrush(g);
    p.drawPolygon(front);
    p.end();
    return image;
}

QIcon folderIcon()
{
    QIcon icon;
    for (int px : {20, 25, 30, 40, 60}) {
        icon.addPixmap(QPixmap::fromImage(folderImage(px, false)), QIcon::Normal);
        icon.addPixmap(QPixmap::fromImage(folderImage(px, true)), QIcon::Disabled);
    }
    return icon;
}
