#include "gui/widgets/FixPageCtrl.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>

namespace FixPageCtrl {

namespace {

QColor systemButtonFace()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
}

// The style Qt chooses when neither the user nor the program asks for one.
bool isPlatformStyle(const QString& name)
{
#if defined(Q_OS_WIN)
    return name.compare(QLatin1String("windowsvista"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("windows11"), Qt::CaseInsensitive) == 0;
#elif defined(Q_OS_MACOS)
    return name.compare(QLatin1String("macos"), Qt::CaseInsensitive) == 0;
#else
    return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
#endif
}

} // namespace

QColor buttonFace(const QWidget* widget)
{
    return widget->palette().color(QPalette::Active, QPalette::Button);
}

bool isCustomStyleActive(const QWidget* widget)
{
    // A style sheet wraps whatever style is set: QStyleSheetStyle is private,
    // so it is known by its class name.
    const QStyle* style = widget->style();
    if (qstrcmp(style->metaObject()->className(), "QStyleSheetStyle") == 0)
        return true;
    return !isPlatformStyle(QApplication::style()->name());
}

QColor PageBackgroundColor(const QWidget* widget, const QColor& own)
{
    if (!isCustomStyleActive(widget))
        return own;
    // The widget's palette is what the style (or the style sheet's
    // background) made of the button face.
    const QColor styled = buttonFace(widget);
    if (styled.red() == 255 && styled.green() == 255 && styled.blue() == 255)
        return systemButtonFace();
    return styled;
}

} // namespace FixPageCtrl

namespace {

// Every container paints each pixel itself, so Qt need not paint the parent
// beneath first.
void paintSolid(QWidget* widget, QPaintEvent* event, const QColor& color)
{
    QPainter painter(widget);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : event->region())
        painter.fillRect(r, color);
}

} // namespace

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPageControl::paintEvent(QPaintEvent* event)
{
    // The strip beside the tabs gets the button face instead of the window
    // behind; the style then draws the tabs and the page frame on top.
    paintSolid(this, event,
               FixPageCtrl::PageBackgroundColor(this, FixPageCtrl::buttonFace(this)));
    QTabWidget::paintEvent(event);
}

TTabSheet::TTabSheet(QWidget* parent)
    : QWidget(parent), color_(FixPageCtrl::buttonFace(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTabSheet::setColor(const QColor& color)
{
    if (color == color_)
        return;
    colorIsButtonFace_ = false;
    color_ = color;
    update();
}

QColor TTabSheet::PageBackgroundColor() const
{
    return FixPageCtrl::PageBackgroundColor(this, color_);
}

void TTabSheet::paintEvent(QPaintEvent* event)
{
    paintSolid(this, event, PageBackgroundColor());
}

void TTabSheet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange && colorIsButtonFace_)
        color_ = FixPageCtrl::buttonFace(this);
    QWidget::changeEvent(event);
}

TPanel::TPanel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPanel::paintEvent(QPaintEvent* event)
{
    paintSolid(this, event,
               FixPageCtrl::PageBackgroundColor(this, FixPageCtrl::buttonFace(this)));
}
