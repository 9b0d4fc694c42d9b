#include "gui/common/TerminationSignals.h"

#include "core/common/Errors.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#ifndef Q_OS_WIN
#include <csignal>
#include <pthread.h>
#endif

namespace Bibl {

namespace {

// However many boxes are stacked over the window, closing them ends here.
constexpr int kMaxModalBoxes = 32;

#ifndef Q_OS_WIN
sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}
#endif

} // namespace

void BlockTerminationSignals()
{
#ifndef Q_OS_WIN
    const sigset_t set = terminationSignals();
    if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0)
        throw SystemError(QStringLiteral("Cannot block the termination signals"), error);
#endif
}

TerminationWatcher::TerminationWatcher()
{
#ifndef Q_OS_WIN
    // sigwait() takes only blocked signals; blocking again is harmless.
    BlockTerminationSignals();
    waiter_ = std::thread([this] { wait(); });
#endif
}

TerminationWatcher::~TerminationWatcher()
{
#ifndef Q_OS_WIN
    // The waiter sees the flag when this thread-directed signal wakes it.
    stopping_ = true;
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
#endif
}

void TerminationWatcher::wait()
{
#ifndef Q_OS_WIN
    const sigset_t set = terminationSignals();
    // Runs as long as the watcher: every signal is one more request to close.
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0 || stopping_)
            return;
        // Queued: the close runs on the user-interface thread, in whichever
        // event loop is running there (a box's own, too).
        QMetaObject::invokeMethod(this, [this] { closeWindows(); }, Qt::QueuedConnection);
    }
#endif
}

void TerminationWatcher::closeWindows()
{
    for (int i = 0; i < kMaxModalBoxes; ++i) {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            break;
        // A box that refuses to close (no button stands for Escape) is
        // hidden, which ends its wait just the same.
        if (!box->close())
            box->hide();
    }
    bool closed = false;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isWindow() && !window->isModal()) {
            window->close();
            closed = true;
        }
    if (!closed && !pending_) {
        pending_ = true;
        qApp->installEventFilter(this);
    }
}

bool TerminationWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (pending_ && event->type() == QEvent::Show && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && !widget->isModal()) {
            pending_ = false;
            qApp->removeEventFilter(this);
            // Once showing is done, in the event loop.
            QMetaObject::invokeMethod(this, [this] { closeWindows(); }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Bibl
