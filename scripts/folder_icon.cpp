// Draws the open yellow folder of the browse button, normal and greyed, on a
// 20 x 20 grid, at every scale the button may need, into gui/resources/folder/.
// Drawn per scale rather than scaled from one bitmap, so edges stay sharp.
//
//   g++ -std=c++20 -fPIC scripts/folder_icon.cpp -o /tmp/folder_icon \
//       $(pkg-config --cflags --libs Qt6Gui) && /tmp/folder_icon gui/resources/folder
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>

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

QImage draw(int px, const Colours& c)
{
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

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/folder");
    QDir().mkpath(dir);
    for (int px : {20, 25, 30, 40, 60}) {
        for (bool greyed : {false, true}) {
            const QString file = QStringLiteral("%1/folder%2-%3.png").arg(dir, greyed ? QStringLiteral("-greyed") : QString()).arg(px);
            if (!draw(px, greyed ? kGreyed : kNormal).save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
