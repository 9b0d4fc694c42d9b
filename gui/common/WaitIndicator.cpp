#include "gui/common/WaitIndicator.h"

#include "gui/common/ErrorReporter.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>

namespace Bibl {

WaitIndicator::WaitIndicator(QWidget* window, const QList<QWidget*>& commands, const QString& what,
                             std::function<void()> interrupt, int quietMs)
    : window_(window), what_(what), interrupt_(std::move(interrupt))
{
    clock_.start();
    for (QWidget* command : commands)
        commandWidgets_.append(command);
    if (quietMs > 0) {
        quietTimer_.setSingleShot(true);
        connect(&quietTimer_, &QTimer::timeout, this, [this] { showBusy(); });
        quietTimer_.start(quietMs);
    } else {
        showBusy();
    }

    showTimer_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the dialog must not.
    showTimer_.setTimerType(Qt::PreciseTimer);
    connect(&showTimer_, &QTimer::timeout, this, [this] { showDialog(); });
    showTimer_.start(DialogDelayMs);
    // A quarter of a second, so the count never lags a whole second behind.
    tick_.setInterval(250);
    connect(&tick_, &QTimer::timeout, this, [this] {
        if (dialog_)
            dialog_->setLabelText(labelText());
    });
}

void WaitIndicator::showBusy()
{
    if (busyShown_ || finished_)
        return;
    busyShown_ = true;
    for (const QPointer<QWidget>& command : commandWidgets_) {
        if (!command)
            continue;
        // WA_ForceDisabled is the widget's own setting; isEnabled() would
        // also say "disabled" for a command inside a disabled panel, and
        // restoring that would keep it disabled after the panel comes back.
        commands_.push_back({command, !command->testAttribute(Qt::WA_ForceDisabled)});
        command->setEnabled(false);
    }
    // The busy cursor, not the wait cursor: the window still answers, and
    // "Przerwij" can be pressed.
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

WaitIndicator::~WaitIndicator()
{
    finish();
}

QString WaitIndicator::labelText() const
{
    return QStringLiteral("%1 %2 s").arg(what_).arg(clock_.elapsed() / 1000);
}

void WaitIndicator::setText(const QString& what)
{
    what_ = what;
    if (dialog_)
        dialog_->setLabelText(labelText());
}

void WaitIndicator::showDialog()
{
    auto* dialog = new QProgressDialog(window_);
    dialog->setObjectName(QStringLiteral("WaitDialog"));
    dialog->setWindowTitle(QCoreApplication::applicationName());
    dialog->setWindowModality(Qt::NonModal);
    // No end is known: the bar only shows that the tool is busy.
    dialog->setRange(0, 0);
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setCancelButtonText(QStringLiteral("Przerwij"));
    dialog->setLabelText(labelText());
    // Emitted by the button, by Escape and by the close box alike.
    connect(dialog, &QProgressDialog::canceled, this, [this] {
        if (!finished_ && interrupt_)
            guarded(interrupt_);
    });
    dialog_ = dialog;
    dialog->setMinimumDuration(0);
    dialog->show();
    // The keyboard goes to the dialog, so that Escape or Enter reach
    // "Przerwij"; the window's own commands are disabled meanwhile anyway.
    dialog->raise();
    dialog->activateWindow();
    if (auto* button = dialog->findChild<QPushButton*>())
        button->setFocus(Qt::ActiveWindowFocusReason);
    tick_.start();
}

void WaitIndicator::finish()
{
    if (finished_)
        return;
    finished_ = true;
    showTimer_.stop();
    tick_.stop();
    if (dialog_) {
        // The keyboard goes back to the window it was taken from.
        const bool hadKeyboard = dialog_->isActiveWindow();
        dialog_->hide();
        if (hadKeyboard && window_)
            window_->activateWindow();
        // Later: finish() may be called from the dialog's own signal.
        dialog_->deleteLater();
        dialog_ = nullptr;
    }
    quietTimer_.stop();
    if (!busyShown_)
        return;
    for (const Command& command : commands_)
        if (command.widget)
            command.widget->setEnabled(command.enabled);
    QApplication::restoreOverrideCursor();
}

} // namespace Bibl
