/*
 * Paints flat backgrounds: a tab sheet fills each exposed area with its own colour, first taken
 * from the palette's button colour when it is built, while a panel reads that palette colour on
 * every paint.
 */
#include "widgets/FixPageCtrl.h"

#include <QPainter>
#include <QPaintEvent>

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {}

TTabSheet::TTabSheet(QWidget* parent) : QWidget(parent), FColor(palette().color(QPalette::Button)) {}

void TTabSheet::setColor(const QColor& color)
{
    // Setting the same colour again skips the repaint.
    if (color == FColor)
        return;
    FColor = color;
    update();
}

void TTabSheet::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), FColor);
}

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

void TPanel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Button));
}
