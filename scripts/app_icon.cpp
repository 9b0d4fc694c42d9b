// Draws the tool's icon (a database cylinder with a green tick) at the sizes
// desktops and Windows ask for, into packaging/icon/laczib-<size>.png.
// Drawn per size so small ones stay crisp; the Windows .ico is made from the
// PNGs by scripts/app-icon.sh.
//
//   g++ -std=c++20 -fPIC scripts/app_icon.cpp -o /tmp/app_icon \
//       $(pkg-config --cflags --libs Qt6Gui) && /tmp/app_icon packaging/icon
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

QImage draw(int px)
{
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px / 64.0, px / 64.0);

    // The cylinder: body, three bands, and the top ellipse.
    const QRectF body(8, 10, 40, 44);
    const qreal rim = 7;
    QLinearGradient side(body.left(), 0, body.right(), 0);
    side.setColorAt(0, QColor(0x1d, 0x4e, 0x89));
    side.setColorAt(0.45, QColor(0x4a, 0x8b, 0xd6));
    side.setColorAt(1, QColor(0x17, 0x3f, 0x70));
    QPainterPath cyl;
    cyl.moveTo(body.left(), body.top() + rim);
    cyl.lineTo(body.left(), body.bottom() - rim);
    cyl.arcTo(QRectF(body.left(), body.bottom() - 2 * rim, body.width(), 2 * rim), 180, 180);
    cyl.lineTo(body.right(), body.top() + rim);
    cyl.closeSubpath();
    p.setPen(QPen(QColor(0x0f, 0x2c, 0x52), 1.5));
    p.setBrush(side);
    p.drawPath(cyl);
    p.setBrush(Qt::NoBrush);
    for (const qreal y : {body.top() + rim + 13, body.top() + rim + 26})
        p.drawArc(QRectF(body.left(), y - rim, body.width(), 2 * rim), 180 * 16, 180 * 16);
    p.setBrush(QColor(0x8c, 0xbc, 0xf0));
    p.drawEllipse(QRectF(body.left(), body.top(), body.width(), 2 * rim));

    // The tick on a green disc: the database answered.
    const QRectF disc(32, 32, 30, 30);
    p.setPen(QPen(QColor(0x1b, 0x5e, 0x20), 1.5));
    p.setBrush(QColor(0x2e, 0xa0, 0x43));
    p.drawEllipse(disc);
    QPainterPath tick;
    tick.moveTo(39, 47.5);
    tick.lineTo(45, 53.5);
    tick.lineTo(55.5, 40.5);
    p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const int px : {16, 24, 32, 48, 64, 128, 256}) {
        const QString file = out.filePath(QStringLiteral("laczib-%1.png").arg(px));
        if (!draw(px).save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
