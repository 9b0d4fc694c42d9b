#pragma once
// What the window shows while an operation it started runs elsewhere: the
// busy cursor, and the commands that would start another operation disabled;
// once the wait has lasted half a second, a small dialog that says what the
// tool waits for and for how many seconds, with a button "Przerwij". A quick
// operation shows nothing but the cursor. The window's event loop runs on
// meanwhile: the indicator itself never waits.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QProgressDialog;
class QWidget;

namespace Bibl {

class WaitIndicator : public QObject {
public:
    // The dialog never shows before this.
    static constexpr int DialogDelayMs = 500;

    // Starts the wait at once: the busy cursor, and each of commands
    // disabled (its own earlier state is kept for finish()). what names the
    // wait, e.g. "Łączenie z serwerem 192.168.1.10…"; the dialog adds the
    // seconds. interrupt is called, through the error reporter, when the
    // user presses "Przerwij" (or closes the dialog); the wait goes on until
    // finish(). The dialog belongs to window.
    //
    // With quietMs, the cursor and the commands change only once the wait
    // has lasted that long (the caller ignores the commands meanwhile): a
    // wait that usually takes milliseconds and comes again and again (the
    // grid reading rows as it scrolls) would make them flicker.
    WaitIndicator(QWidget* window, const QList<QWidget*>& commands, const QString& what,
                  std::function<void()> interrupt, int quietMs = 0);
    // Finishes the wait when finish() has not.
    ~WaitIndicator() override;
    WaitIndicator(const WaitIndicator&) = delete;
    WaitIndicator& operator=(const WaitIndicator&) = delete;

    // A new description for the rest of the wait (the seconds go on).
    void setText(const QString& what);
    // Ends the wait: closes the dialog (or keeps it from ever showing),
    // gives each command its own earlier state back and the cursor its
    // earlier shape. Call it before the outcome is shown, so the outcome's
    // own changes to the commands stand. Once only; later calls do nothing.
    void finish();
    bool finished() const { return finished_; }

    // The dialog while it is shown; null before DialogDelayMs and after
    // finish().
    QProgressDialog* dialog() const { return dialog_; }
    // The text the dialog shows now: what, a blank, the whole seconds
    // waited so far, " s".
    QString labelText() const;

private:
    void showDialog();
    // The cursor and the commands, at once or after quietMs.
    void showBusy();

    struct Command {
        QPointer<QWidget> widget;
        bool enabled; // its own state, not the one its parents impose
    };

    QPointer<QWidget> window_;
    QList<QPointer<QWidget>> commandWidgets_;
    std::vector<Command> commands_;
    QString what_;
    std::function<void()> interrupt_;
    QElapsedTimer clock_;
    QTimer showTimer_;
    QTimer quietTimer_;
    bool busyShown_ = false;
    QTimer tick_;
    QPointer<QProgressDialog> dialog_;
    bool finished_ = false;
};

} // namespace Bibl
