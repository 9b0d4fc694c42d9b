// The ICMP echo over POSIX sockets. On Windows the ICMP service does this
// job instead (IcmpEchoWin.cpp).
#include "core/net/IcmpEcho.h"
#include "core/net/SocketAddress.h"

#ifndef Q_OS_WIN

#include "core/common/Errors.h"

#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/errqueue.h>
#endif

namespace IcmpEcho {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIcmpEchoReply = 0;
constexpr int kIcmpEcho = 8;
constexpr int kIcmp6EchoRequest = 128;
constexpr int kIcmp6EchoReply = 129;
constexpr std::size_t kIcmpHeader = 8;

// However many foreign ICMP packets arrive, one echo reads at most this many
// before it gives up; the time-out bounds the wait in any case.
constexpr int kMaxPacketsPerEcho = 100000;

#ifdef __linux__
// The type filter of raw IPv4 ICMP sockets. <linux/icmp.h> cannot be
// included beside the C library's network headers, so its two stable ABI
// values are repeated here.
constexpr int kIcmpFilterOption = 1; // ICMP_FILTER
struct IcmpFilter {
    std::uint32_t blockedTypes; // bit n set: drop ICMP type n
};
#endif

std::uint16_t be16(const unsigned char* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void putBe16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v & 0xff);
}

// The Internet checksum (RFC 1071). The C library has none to offer, and it
// is needed only on a raw IPv4 socket: the kernel fills it in on datagram
// sockets and for ICMPv6.
std::uint16_t internetChecksum(const unsigned char* p, std::size_t n)
{
    std::uint32_t sum = 0;
    for (; n > 1; p += 2, n -= 2)
        sum += be16(p);
    if (n == 1)
        sum += std::uint32_t{p[0]} << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xffff);
}

socklen_t toSockaddr(const QHostAddress& address, sockaddr_storage& storage)
{
    std::memset(&storage, 0, sizeof storage);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(address.toIPv4Address());
        std::memcpy(&storage, &sin, sizeof sin);
        return sizeof sin;
    }
    const sockaddr_in6 sin6 = ipv6SocketAddress(address);
    std::memcpy(&storage, &sin6, sizeof sin6);
    return sizeof sin6;
}

QHostAddress fromSockaddr(const sockaddr_storage& storage)
{
    if (storage.ss_family != AF_INET && storage.ss_family != AF_INET6)
        return QHostAddress();
    return QHostAddress(reinterpret_cast<const sockaddr*>(&storage));
}

// Same address, whatever the scope notation.
bool sameAddress(const QHostAddress& a, const QHostAddress& b)
{
    if (a.protocol() != b.protocol())
        return false;
    if (a.protocol() == QAbstractSocket::IPv4Protocol)
        return a.toIPv4Address() == b.toIPv4Address();
    const Q_IPV6ADDR x = a.toIPv6Address();
    const Q_IPV6ADDR y = b.toIPv6Address();
    return std::memcmp(x.c, y.c, sizeof x.c) == 0;
}

bool sameAddress(const unsigned char* ipv6Bytes, const QHostAddress& b)
{
    const Q_IPV6ADDR y = b.toIPv6Address();
    return std::memcmp(ipv6Bytes, y.c, sizeof y.c) == 0;
}

IpStatus statusForIcmp4(int type, int code)
{
    switch (type) {
    case 3: // destination unreachable
        switch (code) {
        case 0: case 6: case 11: return IpStatus::DestinationNetUnreachable;
        case 2: return IpStatus::DestinationProtocolUnreachable;
        case 3: return IpStatus::DestinationPortUnreachable;
        case 4: return IpStatus::PacketTooBig;
        case 5: return IpStatus::BadRoute;
        default: return IpStatus::DestinationHostUnreachable; // host unknown, prohibited, ...
        }
    case 4: return IpStatus::SourceQuench;
    case 11: return code == 1 ? IpStatus::TtlExpiredInReassembly : IpStatus::TtlExpiredInTransit;
    case 12: return IpStatus::ParameterProblem;
    default: return IpStatus::GeneralFailure;
    }
}

IpStatus statusForIcmp6(int type, int code)
{
    switch (type) {
    case 1: // destination unreachable
        switch (code) {
        case 0: return IpStatus::DestinationNetUnreachable; // no route
        case 2: return IpStatus::DestinationScopeMismatch;
        case 4: return IpStatus::DestinationPortUnreachable;
        case 1: case 3: return IpStatus::DestinationHostUnreachable; // prohibited, address unreachable
        default: return IpStatus::DestinationUnreachable;
        }
    case 2: return IpStatus::PacketTooBig;
    case 3: return code == 1 ? IpStatus::TtlExpiredInReassembly : IpStatus::TtlExpiredInTransit;
    case 4:
        switch (code) {
        case 0: return IpStatus::BadHeader;
        case 1: return IpStatus::UnrecognizedNextHeader;
        default: return IpStatus::ParameterProblem;
        }
    default: return IpStatus::IcmpError;
    }
}

bool isIcmpError(bool v6, int type)
{
    if (v6)
        return type >= 1 && type <= 4;
    return type == 3 || type == 4 || type == 11 || type == 12;
}

// The socket layer's answers that are really the network's: sending to an
// unreachable network, or a local error about the packet.
std::optional<IpStatus> statusForErrno(int error)
{
    switch (error) {
    // Sending refused: to a broadcast address (a socket must ask for that
    // with SO_BROADCAST, and an echo is meant for one host, so it never
    // asks), or where a route prohibits it.
    case EACCES: return IpStatus::BadDestination;
    case ENETUNREACH: case ENETDOWN: return IpStatus::DestinationNetUnreachable;
    case EHOSTUNREACH: case EHOSTDOWN: return IpStatus::DestinationHostUnreachable;
    case ECONNREFUSED: return IpStatus::DestinationPortUnreachable;
    case EMSGSIZE: return IpStatus::PacketTooBig;
    case ENOBUFS: case ENOMEM: return IpStatus::NoResources;
    default: return std::nullopt;
    }
}

void setIntOption(int fd, int level, int name, int value, const char* what)
{
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0)
        throw Bibl::SystemError(QStringLiteral("Ping: cannot set %1").arg(QLatin1String(what)), errno);
}

// What one received packet means for the echo in flight.
struct Answer {
    enum Kind { Other, Reply, Error } kind = Other;
    IpStatus status = IpStatus::Succeeded;
    std::size_t dataSize = 0;
};

} // namespace

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        UniqueFd old(fd_);
        fd_ = other.release();
    }
    return *this;
}

Socket::Socket(QAbstractSocket::NetworkLayerProtocol family, const DisplayFn& display)
    : v6_(family == QAbstractSocket::IPv6Protocol)
{
    if (family != QAbstractSocket::IPv4Protocol && family != QAbstractSocket::IPv6Protocol)
        throw Bibl::Error(QStringLiteral("Ping: the address is neither IPv4 nor IPv6."));
    const int domain = v6_ ? AF_INET6 : AF_INET;
    const int protocol = v6_ ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
    const QString kind = v6_ ? QStringLiteral("ICMPv6") : QStringLiteral("ICMP");

    // An ICMP datagram ("ping") socket needs no privilege where the system
    // allows it; on Linux net.ipv4.ping_group_range must hold one of the
    // user's groups (for IPv6 too).
    fd_ = UniqueFd(::socket(domain, SOCK_DGRAM | SOCK_CLOEXEC, protocol));
    if (fd_.valid()) {
#ifdef __linux__
        // ICMP errors about our echo (unreachable, TTL expired) come to a
        // datagram socket only through its error queue.
        if (v6_)
            setIntOption(fd_.get(), SOL_IPV6, IPV6_RECVERR, 1, "IPV6_RECVERR");
        else
            setIntOption(fd_.get(), SOL_IP, IP_RECVERR, 1, "IP_RECVERR");
#endif
        if (display)
            display(QStringLiteral("%1 datagram socket").arg(kind));
        return;
    }

    // Fall back to a raw socket on the same errors as iputils' ping does:
    // EACCES/EPERM when the user's group is outside ping_group_range (or a
    // security module says no), EPROTONOSUPPORT/EAFNOSUPPORT from a kernel
    // built without ping sockets. A raw socket may still be allowed (root,
    // or CAP_NET_RAW). Any other error is a fault of this machine: report it.
    const int dgramError = errno;
    if (dgramError != EACCES && dgramError != EPERM && dgramError != EPROTONOSUPPORT
        && dgramError != EAFNOSUPPORT)
        throw Bibl::SystemError(QStringLiteral("Ping: cannot open an %1 datagram socket").arg(kind), dgramError);

    fd_ = UniqueFd(::socket(domain, SOCK_RAW | SOCK_CLOEXEC, protocol));
    if (!fd_.valid()) {
        const int rawError = errno;
        if (rawError == EPERM || rawError == EACCES)
            throw Bibl::Error(
                QStringLiteral("Ping: this system lets this user open neither an %1 datagram socket (%2) nor a raw "
                               "%1 socket (%3), so no echo can be sent. Allow one of the user's groups in "
                               "the sysctl net.ipv4.ping_group_range, or give the program the CAP_NET_RAW "
                               "capability.")
                    .arg(kind, Bibl::systemErrorText(dgramError), Bibl::systemErrorText(rawError)));
        throw Bibl::SystemError(QStringLiteral("Ping: cannot open a raw %1 socket").arg(kind), rawError);
    }
    raw_ = true;
    // On a raw socket the identifier is ours to choose; it tells our replies
    // from those of every other ping on this machine.
    identifier_ = static_cast<std::uint16_t>(QRandomGenerator::global()->bounded(1, 0x10000));

    // Wake up only for echo replies and the errors that can answer an echo.
    if (v6_) {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        for (int type : {kIcmp6EchoReply, 1, 2, 3, 4})
            ICMP6_FILTER_SETPASS(type, &filter);
        if (::setsockopt(fd_.get(), IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0)
            throw Bibl::SystemError(QStringLiteral("Ping: cannot set ICMP6_FILTER"), errno);
    } else {
#ifdef __linux__
        IcmpFilter filter{~((1u << kIcmpEchoReply) | (1u << 3) | (1u << 4) | (1u << 11) | (1u << 12))};
        if (::setsockopt(fd_.get(), SOL_RAW, kIcmpFilterOption, &filter, sizeof filter) != 0)
            throw Bibl::SystemError(QStringLiteral("Ping: cannot set ICMP_FILTER"), errno);
#endif
    }
    if (display)
        display(QStringLiteral("raw %1 socket (datagram socket refused: %2)").arg(kind, Bibl::systemErrorText(dgramError)));
}

Socket::~Socket() = default;

Result Socket::echo(const QHostAddress& target, const Options& options, std::uint16_t sequence)
{
    Result result;
    checkRequest(target, v6_, options);

    if (v6_)
        setIntOption(fd_.get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, options.ttl, "IPV6_UNICAST_HOPS");
    else
        setIntOption(fd_.get(), IPPROTO_IP, IP_TTL, options.ttl, "IP_TTL");

    const int echoRequest = v6_ ? kIcmp6EchoRequest : kIcmpEcho;
    const int echoReply = v6_ ? kIcmp6EchoReply : kIcmpEchoReply;
    std::vector<unsigned char> packet(kIcmpHeader + static_cast<std::size_t>(options.dataSize));
    packet[0] = static_cast<unsigned char>(echoRequest);
    // On a datagram socket the kernel puts in its own identifier.
    putBe16(&packet[4], raw_ ? identifier_ : 0);
    putBe16(&packet[6], sequence);
    fillEchoData(packet.data() + kIcmpHeader, packet.size() - kIcmpHeader);
    if (raw_ && !v6_)
        putBe16(&packet[2], internetChecksum(packet.data(), packet.size()));

    sockaddr_storage to{};
    const socklen_t toLength = toSockaddr(target, to);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(qMax(options.replyBufferSize, 1)));

    // Matches one received packet to the echo in flight; anything else
    // (other programs' pings, stray errors) is left alone.
    auto classify = [&](const unsigned char* b, std::size_t n, const QHostAddress& from) {
        Answer a;
        const unsigned char* icmp = b;
        std::size_t len = n;
        if (raw_ && !v6_) { // a raw IPv4 socket hands over the IP header too
            if (n < 20)
                return a;
            const std::size_t ihl = std::size_t{b[0] & 0x0fu} * 4;
            if (ihl < 20 || n < ihl + kIcmpHeader)
                return a;
            icmp = b + ihl;
            len = n - ihl;
        }
        if (len < kIcmpHeader)
            return a;
        const int type = icmp[0];
        if (type == echoReply) {
            // The kernel gives a datagram socket only replies that carry its
            // own identifier; a raw socket sees every reply on the machine.
            if ((raw_ && be16(icmp + 4) != identifier_) || be16(icmp + 6) != sequence
                || !sameAddress(from, target))
                return a;
            a.kind = Answer::Reply;
            a.dataSize = len - kIcmpHeader;
            return a;
        }
        if (!raw_ || !isIcmpError(v6_, type))
            return a;
        // An ICMP error quotes the head of the packet that caused it: it
        // must be this very echo request.
        const unsigned char* quoted = icmp + kIcmpHeader;
        const std::size_t quotedLen = len - kIcmpHeader;
        const unsigned char* quotedIcmp = nullptr;
        if (v6_) {
            if (quotedLen < 40 + kIcmpHeader || quoted[6] != IPPROTO_ICMPV6 || !sameAddress(quoted + 24, target))
                return a;
            quotedIcmp = quoted + 40;
        } else {
            if (quotedLen < 20 + kIcmpHeader)
                return a;
            const std::size_t ihl = std::size_t{quoted[0] & 0x0fu} * 4;
            if (ihl < 20 || quotedLen < ihl + kIcmpHeader || quoted[9] != IPPROTO_ICMP
                || be32(quoted + 16) != target.toIPv4Address())
                return a;
            quotedIcmp = quoted + ihl;
        }
        if (quotedIcmp[0] != echoRequest || be16(quotedIcmp + 4) != identifier_
            || be16(quotedIcmp + 6) != sequence)
            return a;
        a.kind = Answer::Error;
        a.status = v6_ ? statusForIcmp6(type, icmp[1]) : statusForIcmp4(type, icmp[1]);
        return a;
    };

    const auto sentAt = Clock::now();
    const auto deadline = sentAt + std::chrono::milliseconds(options.timeoutMs);
    if (::sendto(fd_.get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), toLength) < 0) {
        const int error = errno;
        if (const auto status = statusForErrno(error)) {
            result.status = code(*status);
            return result;
        }
        throw Bibl::SystemError(QStringLiteral("Ping: cannot send the echo request to %1").arg(target.toString()),
                                error);
    }

    for (int packets = 0; packets < kMaxPacketsPerEcho;) {
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd pfd{fd_.get(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(remaining));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw Bibl::SystemError(QStringLiteral("Ping: waiting for the echo reply"), errno);
        }
        if (ready == 0)
            continue;
        ++packets;

#ifdef __linux__
        if (pfd.revents & POLLERR) {
            sockaddr_storage offender{};
            alignas(cmsghdr) std::array<unsigned char, 512> control{};
            iovec iov{buffer.data(), buffer.size()};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control.data();
            msg.msg_controllen = control.size();
            const ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
            if (n < 0) {
                // Nothing queued: clear a pending socket error so poll()
                // does not report it again.
                int pending = 0;
                socklen_t pendingLength = sizeof pending;
                ::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &pending, &pendingLength);
                continue;
            }
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (!((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR)
                      || (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR)))
                    continue;
                sock_extended_err ee{};
                std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
                // The queued error quotes our own echo request when it
                // comes from the network: it must be this one.
                if (n >= static_cast<ssize_t>(kIcmpHeader) && be16(buffer.data() + 6) != sequence)
                    break;
                const IpStatus status
                    = ee.ee_origin == SO_EE_ORIGIN_ICMP  ? statusForIcmp4(ee.ee_type, ee.ee_code)
                    : ee.ee_origin == SO_EE_ORIGIN_ICMP6 ? statusForIcmp6(ee.ee_type, ee.ee_code)
                    : statusForErrno(static_cast<int>(ee.ee_errno)).value_or(IpStatus::GeneralFailure);
                result.status = code(status);
                const std::size_t offenderLength = c->cmsg_len - CMSG_LEN(sizeof ee);
                if (offenderLength > 0) {
                    std::memcpy(&offender, CMSG_DATA(c) + sizeof ee, qMin(offenderLength, sizeof offender));
                    result.source = fromSockaddr(offender);
                }
                return result;
            }
            continue;
        }
#endif
        if (!(pfd.revents & POLLIN))
            continue;

        sockaddr_storage from{};
        iovec iov{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_DONTWAIT);
        const auto arrivedAt = Clock::now();
        if (n < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
                continue;
            if (const auto status = statusForErrno(error)) {
                result.status = code(*status);
                return result;
            }
            throw Bibl::SystemError(QStringLiteral("Ping: cannot receive the echo reply"), error);
        }
        const QHostAddress source = fromSockaddr(from);
        const Answer answer = classify(buffer.data(), static_cast<std::size_t>(n), source);
        if (answer.kind == Answer::Other)
            continue;
        result.source = source;
        if (answer.kind == Answer::Error) {
            result.status = code(answer.status);
            return result;
        }
        if (msg.msg_flags & MSG_TRUNC) {
            result.status = code(IpStatus::BufferTooSmall);
            return result;
        }
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(arrivedAt - sentAt).count();
        result.replies = 1;
        result.status = code(IpStatus::Succeeded);
        result.roundTripUs = us;
        result.roundTripMs = static_cast<std::uint32_t>(us / 1000);
        result.dataSize = static_cast<std::uint16_t>(answer.dataSize);
        return result;
    }
    result.status = code(IpStatus::RequestTimedOut);
    return result;
}

} // namespace IcmpEcho

#endif // !Q_OS_WIN
