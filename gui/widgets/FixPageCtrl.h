#pragma once
// The page control, tab page and panel of the main window, each painting a
// flat, solid button-face background: no themed tab-page gradient, and no
// parent background showing through.
#include <QColor>
#include <QTabWidget>
#include <QWidget>

class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TTabSheet : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor Color READ Color WRITE setColor)
public:
    explicit TTabSheet(QWidget* parent = nullptr);
    QColor Color() const { return color_; }
    // Repaints only when the colour really changes.
    void setColor(const QColor& color);
    // What the page paints with: its Color, or under a style sheet or a
    // style other than the platform's own, that style's button face.
    QColor PageBackgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor color_;
    // Color was never set: it stands for the button face and follows it
    // when the palette changes, as the system colour would.
    bool colorIsButtonFace_ = true;
};

class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

namespace FixPageCtrl {
// True under a style sheet or a style other than the one Qt picks for this
// platform by itself.
bool isCustomStyleActive(const QWidget* widget);
// The button face of the widget's own palette.
QColor buttonFace(const QWidget* widget);
// The background for a container whose own colour is own: the custom
// style's button face (or the system one, if the style's is pure white),
// else own.
QColor PageBackgroundColor(const QWidget* widget, const QColor& own);
} // namespace FixPageCtrl
