#pragma once
// A stop request for a wait running in another thread: cancel() may come from
// any thread, and a waiting call sees it at once because it waits on the
// request's handle together with whatever it waits for.
#include <QtGlobal>

#include <atomic>

namespace diag {

class Cancellation {
public:
    // Throws Bibl::SystemError when the system gives no handle.
    Cancellation();
    ~Cancellation();
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    // Once cancelled, stays cancelled.
    void cancel() noexcept;
    bool cancelled() const noexcept { return cancelled_.load(); }

#ifdef Q_OS_WIN
    // A manual-reset WSAEVENT, signalled by cancel().
    void* waitHandle() const noexcept { return event_; }
#else
    // Readable once cancel() has been called.
    int waitHandle() const noexcept { return readFd_; }
#endif

private:
    std::atomic<bool> cancelled_{false};
#ifdef Q_OS_WIN
    void* event_ = nullptr;
#else
    int readFd_ = -1;
    int writeFd_ = -1; // the same descriptor as readFd_ where eventfd exists
#endif
};

} // namespace diag
