// The main window's page control, pages and panels paint one flat colour,
// the button face, in every style here, under a style sheet and with a dark
// palette; a page's Color repaints only when it changes.
#include "support/TestSupport.h"

#include "gui/widgets/FixPageCtrl.h"
#include "gui/window/laczib_u.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTest>

namespace {

// Never a colour a style paints with: what a widget leaves unpainted keeps it.
const QColor kUnpainted(255, 0, 255, 7);

// What the widget paints itself, without its children and without Qt
// filling in the parent's background first.
QImage OwnPaint(QWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(kUnpainted);
    w->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Empty when every pixel has the colour, else where it first does not.
QString FirstOtherPixel(const QImage& image, const QColor& colour)
{
    const QRgb want = colour.rgba();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != want)
                return QStringLiteral("(%1,%2) is %3, not %4")
                    .arg(x)
                    .arg(y)
                    .arg(QColor::fromRgba(image.pixel(x, y)).name(QColor::HexArgb), colour.name(QColor::HexArgb));
    return {};
}

QPalette DarkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(60, 60, 64));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    return p;
}

class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class TestPainting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void solidButtonFace_data();
    void solidButtonFace();
    void equalColorDoesNotRepaint();

private:
    QPalette originalPalette_;
};

void TestPainting::initTestCase()
{
    originalPalette_ = QApplication::palette();
    QVERIFY2(QStyleFactory::keys().contains(QStringLiteral("Fusion")), qPrintable(QStyleFactory::keys().join(',')));
    QVERIFY2(QStyleFactory::keys().contains(QStringLiteral("Windows")), qPrintable(QStyleFactory::keys().join(',')));
}

void TestPainting::cleanup()
{
    qApp->setStyleSheet(QString());
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(originalPalette_);
}

void TestPainting::solidButtonFace_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("setting");
    for (const char* style : {"Fusion", "Windows"})
        for (const char* setting : {"plain", "dark palette", "style sheet", "white style sheet"})
            QTest::addRow("%s, %s", style, setting) << QString::fromLatin1(style) << QString::fromLatin1(setting);
}

void TestPainting::solidButtonFace()
{
    QFETCH(QString, style);
    QFETCH(QString, setting);
    QApplication::setStyle(style);
    QColor expected;
    if (setting == QLatin1String("dark palette")) {
        QApplication::setPalette(DarkPalette());
        expected = DarkPalette().color(QPalette::Button);
    } else if (setting == QLatin1String("style sheet")) {
        qApp->setStyleSheet(QStringLiteral("QWidget { background-color: #2b4b6b; color: white; }"));
        expected = QColor(0x2b, 0x4b, 0x6b);
    } else if (setting == QLatin1String("white style sheet")) {
        // A style's white button face is taken for none: the system's shows.
        qApp->setStyleSheet(QStringLiteral("QWidget { background-color: white; }"));
        expected = QGuiApplication::palette().color(QPalette::Button);
        QVERIFY(expected != QColor(Qt::white));
    } else {
        expected = QGuiApplication::palette().color(QPalette::Button);
    }

    TfrmLaczIb window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int page : {0, 1}) {
        window.PageControl2->setCurrentIndex(page);
        QApplication::processEvents();
        for (QWidget* w : {static_cast<QWidget*>(window.TabSheet1), static_cast<QWidget*>(window.Panel1),
                           static_cast<QWidget*>(window.TabSheet2), static_cast<QWidget*>(window.Panel4)}) {
            if (!w->isVisible())
                continue;
            const QString other = FirstOtherPixel(OwnPaint(w), expected);
            QVERIFY2(other.isEmpty(), qPrintable(w->objectName() + QStringLiteral(": ") + other));
        }
    }

    // The page control: every pixel its own, and button face beside the tabs.
    const QImage control = OwnPaint(window.PageControl2);
    for (int y = 0; y < control.height(); ++y)
        for (int x = 0; x < control.width(); ++x)
            QVERIFY2(control.pixel(x, y) != kUnpainted.rgba(), qPrintable(QStringLiteral("(%1,%2)").arg(x).arg(y)));
    const QRect tabs = window.PageControl2->tabBar()->geometry();
    const QRect beside(tabs.right() + 4, tabs.top(), window.PageControl2->width() - tabs.right() - 8, tabs.height() - 4);
    QVERIFY(beside.width() > 50);
    const QString other = FirstOtherPixel(control.copy(beside), expected);
    QVERIFY2(other.isEmpty(), qPrintable(QStringLiteral("beside the tabs: ") + other));

    // A page's own colour counts only under the platform's own style, with
    // no style sheet.
    const bool custom = style != QLatin1String("Fusion") || setting.contains(QLatin1String("style sheet"));
    QCOMPARE(FixPageCtrl::isCustomStyleActive(window.TabSheet2), custom);
    const QColor own(200, 30, 30);
    window.TabSheet2->setColor(own);
    QCOMPARE(window.TabSheet2->PageBackgroundColor(), custom ? expected : own);
    QVERIFY(FirstOtherPixel(OwnPaint(window.TabSheet2), custom ? expected : own).isEmpty());
}

void TestPainting::equalColorDoesNotRepaint()
{
    TfrmLaczIb window;
    TTabSheet* page = window.TabSheet2;
    QCOMPARE(page->Color(), QApplication::palette().color(QPalette::Active, QPalette::Button));
    window.PageControl2->setCurrentWidget(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintCounter paints;
    page->installEventFilter(&paints);
    QTest::qWait(100); // the first paints settle

    paints.count = 0;
    page->setColor(page->Color());
    page->setProperty("Color", page->Color());
    QTest::qWait(200);
    QCOMPARE(paints.count, 0);

    // The same wait does see the repaint of a real change.
    page->setColor(QColor(10, 120, 10));
    QTRY_VERIFY_WITH_TIMEOUT(paints.count > 0, 2000);
    QCOMPARE(page->Color(), QColor(10, 120, 10));
}

LACZIB_TEST_MAIN(TestPainting)
#include "tst_painting.moc"
