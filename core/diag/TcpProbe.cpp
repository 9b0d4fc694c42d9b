// The connect is written against the system's socket API, not QTcpSocket:
// QAbstractSocket folds "no route to host", "network unreachable" and other
// answers into a few error kinds with its own texts and keeps no error
// number, while telling these apart, in the system's own words, is what the
// probe is for.
#include "core/diag/TcpProbe.h"

#include "core/common/Errors.h"
#include "core/diag/Winsock.h"
#include "core/net/SocketAddress.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace diag {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef Q_OS_WIN
using NativeSocket = SOCKET;
// The value ::socket returns on failure; SocketHandle skips closing it.
constexpr NativeSocket kNoSocket = INVALID_SOCKET;
int lastSocketError() { return WSAGetLastError(); }
// Winsock error numbers go through std::system_category, which on Windows gives the system's own
// text for them.
QString errorText(int error) { return QString::fromLocal8Bit(std::system_category().message(error)).trimmed(); }
[[noreturn]] void throwSocketError(const char* call, int error)
{
    throw Bibl::Error(QStringLiteral("%1: %2").arg(QLatin1String(call), errorText(error)));
}
#else
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
int lastSocketError() { return errno; }
QString errorText(int error) { return Bibl::systemErrorText(error); }
[[noreturn]] void throwSocketError(const char* call, int error)
{
    throw Bibl::SystemError(QLatin1String(call), error);
}
#endif

// Closes the socket on every way out of probeTcp, whether it returns or throws. It cannot be
// copied, so the socket is closed only once.
class SocketHandle {
public:
    explicit SocketHandle(NativeSocket socket) : socket_(socket) {}
    ~SocketHandle()
    {
        if (socket_ == kNoSocket)
            return;
#ifdef Q_OS_WIN
        closesocket(socket_);
#else
        close(socket_);
#endif
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    NativeSocket get() const { return socket_; }

private:
    NativeSocket socket_;
};

// Sorts an error number into the outcomes the diagnosis tells apart; any number not listed becomes
// Failed, and its number is still kept in the result.
TcpOutcome outcomeOf(int error)
{
    switch (error) {
#ifdef Q_OS_WIN
    case WSAECONNREFUSED:
        return TcpOutcome::Refused;
    case WSAETIMEDOUT:
        return TcpOutcome::NoAnswer;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
        return TcpOutcome::Unreachable;
#else
    case ECONNREFUSED:
        return TcpOutcome::Refused;
    case ETIMEDOUT: // the system gave up before the bound did
        return TcpOutcome::NoAnswer;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return TcpOutcome::Unreachable;
#endif
    default:
        return TcpOutcome::Failed;
    }
}

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
};

// Builds the native address for ::connect. An IPv4 address is written here in network byte order,
// so port 3050 goes in as htons(3050). An IPv6 address comes from IcmpEcho's helper, and only its
// port is set here. Any other protocol, such as an unset QHostAddress, throws.
SocketAddress socketAddress(const QHostAddress& address, quint16 port)
{
    SocketAddress out;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(port);
        sin.sin_addr.s_addr = htonl(address.toIPv4Address());
        std::memcpy(&out.storage, &sin, sizeof sin);
        out.length = sizeof sin;
        out.family = AF_INET;
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        sockaddr_in6 sin6 = IcmpEcho::ipv6SocketAddress(address);
        sin6.sin6_port = htons(port);
        std::memcpy(&out.storage, &sin6, sizeof sin6);
        out.length = sizeof sin6;
        out.family = AF_INET6;
    } else {
        throw Bibl::Error(QStringLiteral("„%1” nie jest adresem IPv4 ani IPv6.").arg(address.toString()));
    }
    return out;
}

} // namespace

// Both platforms share one deadline fixed at the start. A probe that is already cancelled returns
// before any socket is made.
TcpProbeResult probeTcp(const QHostAddress& address, quint16 port, std::chrono::milliseconds bound,
                        const Cancellation& cancel)
{
    TcpProbeResult result;
    result.address = address;
    result.port = port;
    const SocketAddress target = socketAddress(address, port);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + bound;
    // Records the outcome, the error number and its text (empty for 0), and the time since start,
    // socket set-up included. It returns a copy of the result.
    const auto finish = [&](TcpOutcome outcome, int error) {
        result.outcome = outcome;
        result.systemError = error;
        result.systemText = error != 0 ? errorText(error) : QString();
        result.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        return result;
    };
    if (cancel.cancelled())
        return finish(TcpOutcome::Cancelled, 0);

#ifdef Q_OS_WIN
    // Declared before the socket, so Winsock is cleaned up only after the socket and the event
    // have been closed.
    const WinsockSession winsock;
    const SocketHandle handle(::socket(target.family, SOCK_STREAM, IPPROTO_TCP));
    if (handle.get() == kNoSocket)
        throwSocketError("socket", lastSocketError());
    struct EventHandle {
        WSAEVENT event = WSACreateEvent();
        ~EventHandle()
        {
            if (event != WSA_INVALID_EVENT)
                WSACloseEvent(event);
        }
    } connectEvent;
    if (connectEvent.event == WSA_INVALID_EVENT)
        throwSocketError("WSACreateEvent", lastSocketError());
    // Also makes the socket non-blocking.
    if (WSAEventSelect(handle.get(), connectEvent.event, FD_CONNECT) != 0)
        throwSocketError("WSAEventSelect", lastSocketError());
    if (::connect(handle.get(), reinterpret_cast<const sockaddr*>(&target.storage), target.length) == 0)
        return finish(TcpOutcome::Connected, 0);
    // WSAEWOULDBLOCK means the connect is under way; any other error is an answer at once.
    if (const int error = lastSocketError(); error != WSAEWOULDBLOCK)
        return finish(outcomeOf(error), error);
    const WSAEVENT events[] = {connectEvent.event, static_cast<WSAEVENT>(cancel.waitHandle())};
    // Rounded up so that a remainder of 0.4 ms still waits 1 ms; a deadline already passed waits
    // 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const DWORD waited = WSAWaitForMultipleEvents(2, events, FALSE, static_cast<DWORD>(std::max<qint64>(0, left.count())),
                                                  FALSE);
    if (waited == WSA_WAIT_TIMEOUT)
        return finish(TcpOutcome::NoAnswer, 0);
    // The second event belongs to the cancellation. When both events are signalled, the wait
    // reports the lower index, so a finished connect wins.
    if (waited == WSA_WAIT_EVENT_0 + 1)
        return finish(TcpOutcome::Cancelled, 0);
    if (waited != WSA_WAIT_EVENT_0)
        throwSocketError("WSAWaitForMultipleEvents", lastSocketError());
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(handle.get(), connectEvent.event, &happened) != 0)
        throwSocketError("WSAEnumNetworkEvents", lastSocketError());
    // The error code stored for FD_CONNECT is the connect's result: 0 means connected, and any
    // other value is a WSA error mapped by outcomeOf.
    const int error = happened.iErrorCode[FD_CONNECT_BIT];
    return finish(error == 0 ? TcpOutcome::Connected : outcomeOf(error), error);
#else
    const SocketHandle handle(::socket(target.family, SOCK_STREAM, IPPROTO_TCP));
    if (handle.get() == kNoSocket)
        throwSocketError("socket", lastSocketError());
    // Close-on-exec keeps the socket out of processes this one starts. Non-blocking mode makes
    // connect return EINPROGRESS instead of waiting on the system's own time-out.
    if (fcntl(handle.get(), F_SETFD, FD_CLOEXEC) != 0
        || fcntl(handle.get(), F_SETFL, fcntl(handle.get(), F_GETFL) | O_NONBLOCK) != 0)
        throwSocketError("fcntl", lastSocketError());
    if (::connect(handle.get(), reinterpret_cast<const sockaddr*>(&target.storage), target.length) == 0)
        return finish(TcpOutcome::Connected, 0);
    // An interrupted connect goes on in the background, as one in progress.
    if (const int error = lastSocketError(); error != EINPROGRESS && error != EINTR)
        return finish(outcomeOf(error), error);
    // Bounded by the deadline: every pass waits at most until it, and only a
    // signal brings a pass back early.
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return finish(TcpOutcome::NoAnswer, 0);
        pollfd waits[] = {{handle.get(), POLLOUT, 0}, {cancel.waitHandle(), POLLIN, 0}};
        // The wait is capped at 2^30 ms so that the count fits poll's int argument.
        const int ready = poll(waits, 2, static_cast<int>(std::min<qint64>(left.count(), 1 << 30)));
        if (ready < 0) {
            // After a signal, the pass starts again with the time left recomputed.
            if (lastSocketError() == EINTR)
                continue;
            throwSocketError("poll", lastSocketError());
        }
        // Cancellation is checked first, so when both descriptors are ready at once the probe
        // reports Cancelled.
        if (waits[1].revents != 0)
            return finish(TcpOutcome::Cancelled, 0);
        if (waits[0].revents != 0) {
            int error = 0;
            socklen_t length = sizeof error;
            // Once poll reports the socket writable or in error, SO_ERROR holds the connect's
            // result.
            if (getsockopt(handle.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                throwSocketError("getsockopt", lastSocketError());
            return finish(error == 0 ? TcpOutcome::Connected : outcomeOf(error), error);
        }
    }
#endif
}

// A refusal, silence or an unreachable address moves on to the next address; a connect or a cancel
// stops the loop. With three addresses where the second connects, two results come back; an empty
// list gives none.
QList<TcpProbeResult> probeTcp(const QList<QHostAddress>& addresses, quint16 port, std::chrono::milliseconds bound,
                               const Cancellation& cancel)
{
    QList<TcpProbeResult> results;
    for (const QHostAddress& address : addresses) {
        results.append(probeTcp(address, port, bound, cancel));
        const TcpOutcome outcome = results.last().outcome;
        if (outcome == TcpOutcome::Connected || outcome == TcpOutcome::Cancelled)
            break;
    }
    return results;
}

} // namespace diag
