#pragma once
// What the tests of waiting share: a watchdog that measures how long the
// event loop of the test's thread stood still, and loopback services that
// make a connect wait (one that accepts and never answers, one whose
// connection attempts are never answered at all).
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <utility>
#include <vector>

namespace testing {

// A descriptor, closed with its owner.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Ticks a 10 ms timer on the thread that makes it and records the longest
// gap between two ticks while it lives; the stretch since the last tick
// counts too, so a loop blocked right now shows.
class EventLoopWatchdog : public QObject {
public:
    explicit EventLoopWatchdog(int intervalMs = 10);
    // The longest stretch without a tick, in milliseconds.
    qint64 maxGapMs() const;
    int ticks() const { return ticks_; }
    // True when the loop never stood still for limitMs or longer.
    bool stayedUnder(qint64 limitMs) const { return maxGapMs() < limitMs; }
    // "longest gap N ms over M ticks", for a failure message.
    QString describe() const;
    // Starts measuring afresh.
    void restart();

private:
    QTimer timer_;
    QElapsedTimer sinceTick_;
    qint64 maxGap_ = 0;
    int ticks_ = 0;
};

// Listens on 127.0.0.1 (a free port), takes every connection and never sends
// or reads a byte: a client waits for the server's first answer. The
// kernel completes the connection also while no event loop runs. Closing it
// (the destructor) drops the connections.
class SilentServer {
public:
    // Raises Bibl::Error with Qt's text when it cannot listen.
    SilentServer();
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
};

// A port on 127.0.0.1 that refuses every connection: bound, so that nobody
// else takes it while it lives, but not listening.
class ClosedPort {
public:
    // Raises Bibl::SystemError when the system refuses the socket.
    ClosedPort();
    quint16 port() const { return port_; }

private:
    UniqueFd socket_;
    quint16 port_ = 0;
};

// A port on 127.0.0.1 whose connection attempts are never answered: a
// listening socket with a backlog of 0 whose one queue place is taken by a
// connection nobody accepts, plus a few attempts already waiting, so the
// kernel drops every further SYN and a client's TCP connect itself waits
// (the client's connect time-out does not bound that phase). Checked when
// made: a probe connect must still be pending after a moment.
class UnansweredPort {
public:
    // Raises Bibl::SystemError when the system refuses a socket call, and
    // Bibl::Error when a probe connect completes anyway.
    UnansweredPort();
    quint16 port() const { return port_; }

private:
    UniqueFd listener_;
    std::vector<UniqueFd> fillers_;
    quint16 port_ = 0;
};

// Stops a process (SIGSTOP) while it lives and lets it run on (SIGCONT)
// when it goes, whatever the test does in between: a server that stops
// answering without closing its connections.
class StoppedProcess {
public:
    explicit StoppedProcess(qint64 pid);
    ~StoppedProcess();
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;
    bool stopped() const { return stopped_; }

private:
    qint64 pid_;
    bool stopped_ = false;
};

// True when a TCP connect to 127.0.0.1:port has not completed (nor failed)
// within waitMs: the port leaves connects unanswered.
bool ConnectStaysPending(quint16 port, int waitMs);

} // namespace testing
