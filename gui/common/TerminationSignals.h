#pragma once
// Ending the tool when the system asks: SIGTERM (a logout, a service
// manager), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal went
// away) close the main window the way its close box does, so the query and
// the connection are closed as on any other close.
//
// Once loaded, the Firebird client library takes SIGTERM and SIGINT itself:
// it breaks off its network waits and the program runs on. So the signals
// are blocked in every thread and one thread of ours takes them with
// sigwait(); the library's handler then never runs.
// On Windows there are no such signals: the system ends the session through
// the window itself.
#include <QObject>

#include <atomic>
#include <thread>

namespace Bibl {

// Blocks the three signals in the calling thread; every thread started
// after this (Qt's, the client library's) inherits the block, so none of
// them can take a signal away from the watcher. Called first thing by the
// start-up (Startup.h), before any thread exists.
void blockTerminationSignals();

// While it lives, each of the three signals closes the application's
// windows through the user-interface thread's event loop, as their close
// boxes would. A modal box still waiting for an answer is closed first, as
// Escape would close it, since no window closes under it. A request that
// comes before any window is shown (a box of the main window's creation
// handler may be up) closes the first window shown. Made by the start-up
// before the window, so that it serves the whole life of the window.
class TerminationWatcher : public QObject {
public:
    TerminationWatcher();
    ~TerminationWatcher() override;
    TerminationWatcher(const TerminationWatcher&) = delete;
    TerminationWatcher& operator=(const TerminationWatcher&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wait();
    void closeWindows();

    bool pending_ = false; // asked while no window was open
#ifndef Q_OS_WIN
    std::atomic<bool> stopping_{false};
    std::thread waiter_;
#endif
};

} // namespace Bibl
