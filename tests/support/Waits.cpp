/*
 * Builds loopback TCP endpoints that make a client's connect be refused or wait, a watchdog that
 * measures stalls of the Qt event loop, and a guard that pauses a process with signals. UniqueFd
 * owns the raw descriptors. The anonymous helpers (loopback address, socket creation, non-blocking
 * connect and the poll for its end) are shared by ClosedPort, UnansweredPort and
 * ConnectStaysPending. UnansweredPort's constructor calls ConnectStaysPending to check that its
 * queue is really full. Failing system calls raise Bibl::SystemError with errno, and failed checks
 * raise Bibl::Error.
 */
#include "support/Waits.h"

#include "core/common/Errors.h"

#include <QHostAddress>

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing {

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    return sin;
}

UniqueFd tcpSocket(int flags)
{
    // SOCK_CLOEXEC keeps the descriptor out of the child processes tests start, and flags adds
    // SOCK_NONBLOCK for startConnect.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
    if (fd.get() < 0)
        throw Bibl::SystemError(QStringLiteral("socket"), errno);
    return fd;
}

// Starts a connect without waiting for it; the socket is returned in
// whatever state the attempt is.
UniqueFd startConnect(quint16 port)
{
    UniqueFd fd = tcpSocket(SOCK_NONBLOCK);
    const sockaddr_in sin = loopback(port);
    // A non-blocking connect reports EINPROGRESS while the handshake is under way, and only other
    // errors throw. On loopback it may also complete at once and return 0.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0 && errno != EINPROGRESS)
        throw Bibl::SystemError(QStringLiteral("connect"), errno);
    return fd;
}

// True when the socket's connect finished (either way) within waitMs.
bool connectSettles(const UniqueFd& fd, int waitMs)
{
    // POLLOUT becomes ready when the connect completes or fails, hence "either way".
    pollfd p{fd.get(), POLLOUT, 0};
    int n = -1;
    // Interrupted polls are retried up to 100 times, each with the full waitMs, so the total wait
    // can exceed waitMs.
    for (int attempt = 0; attempt < 100; ++attempt) {
        n = ::poll(&p, 1, waitMs);
        if (n >= 0 || errno != EINTR)
            break;
    }
    if (n < 0)
        throw Bibl::SystemError(QStringLiteral("poll"), errno);
    // n is 0 on time-out, which means the connect is still pending.
    return n > 0;
}

} // namespace

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// ------------------------------------------------------------------ watchdog

EventLoopWatchdog::EventLoopWatchdog(int intervalMs)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // restart() returns the time since the previous tick, so each tick records its own gap.
        // For example, ticks at 0, 10 and 250 ms leave maxGap_ at 240.
        maxGap_ = std::max(maxGap_, sinceTick_.restart());
        ++ticks_;
    });
    restart();
}

void EventLoopWatchdog::restart()
{
    maxGap_ = 0;
    ticks_ = 0;
    sinceTick_.start();
    timer_.start();
}

qint64 EventLoopWatchdog::maxGapMs() const
{
    // If earlier gaps were 12 ms but the last tick was 500 ms ago, the result is 500, so a loop
    // stuck right now shows.
    return std::max(maxGap_, sinceTick_.elapsed());
}

QString EventLoopWatchdog::describe() const
{
    return QStringLiteral("longest gap %1 ms over %2 ticks").arg(maxGapMs()).arg(ticks_);
}

// -------------------------------------------------------------------- servers

SilentServer::SilentServer()
{
    // Listening without a port picks a free one, which port() reads back through serverPort().
    if (!server_.listen(QHostAddress::LocalHost))
        throw Bibl::Error(server_.errorString());
}

ClosedPort::ClosedPort() : socket_(tcpSocket(0))
{
    // Port 0 lets bind choose a free port, and getsockname then reads which one. Since the socket
    // never listens, connects to it are refused.
    sockaddr_in sin = loopback(0);
    socklen_t length = sizeof sin;
    if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0)
        throw Bibl::SystemError(QStringLiteral("bind"), errno);
    if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&sin), &length) != 0)
        throw Bibl::SystemError(QStringLiteral("getsockname"), errno);
    port_ = ntohs(sin.sin_port);
}

UnansweredPort::UnansweredPort() : listener_(tcpSocket(0))
{
    sockaddr_in sin = loopback(0);
    socklen_t length = sizeof sin;
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0)
        throw Bibl::SystemError(QStringLiteral("bind"), errno);
    if (::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&sin), &length) != 0)
        throw Bibl::SystemError(QStringLiteral("getsockname"), errno);
    port_ = ntohs(sin.sin_port);
    // A backlog of 0 still leaves the one queue place that the first filler takes.
    if (::listen(listener_.get(), 0) != 0)
        throw Bibl::SystemError(QStringLiteral("listen"), errno);
    // The first connection fills the queue; it must be complete before the
    // next SYN comes, or both could be let in.
    fillers_.push_back(startConnect(port_));
    if (!connectSettles(fillers_.back(), 5000))
        throw Bibl::Error(QStringLiteral("the connection filling the queue of port %1 did not complete").arg(port_));
    // Three more attempts wait behind the full queue. A probe must then stay pending for 300 ms,
    // or the constructor throws.
    for (int i = 0; i < 3; ++i)
        fillers_.push_back(startConnect(port_));
    if (!ConnectStaysPending(port_, 300))
        throw Bibl::Error(QStringLiteral("port %1 answers a connect although its queue is full").arg(port_));
}

bool ConnectStaysPending(quint16 port, int waitMs)
{
    // The probe is closed when it leaves scope, which abandons its pending attempt.
    const UniqueFd probe = startConnect(port);
    return !connectSettles(probe, waitMs);
}

StoppedProcess::StoppedProcess(qint64 pid) : pid_(pid)
{
    // A pid of 0 or below is never signalled, since kill would then address process groups.
    // stopped_ records whether SIGSTOP was delivered, so SIGCONT follows only then.
    stopped_ = pid_ > 0 && ::kill(static_cast<pid_t>(pid_), SIGSTOP) == 0;
}

StoppedProcess::~StoppedProcess()
{
    if (stopped_)
        ::kill(static_cast<pid_t>(pid_), SIGCONT);
}

} // namespace testing
