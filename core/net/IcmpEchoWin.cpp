// The ICMP echo on Windows goes through the system's ICMP service
// (IcmpCreateFile/IcmpSendEcho2 of iphlpapi.dll, Icmp6CreateFile/
// Icmp6SendEcho2 for IPv6), which needs no privilege. The service builds the
// packet, matches the reply to the request and times it, so nothing here
// parses ICMP.
//
// This file is type-checked with MinGW-w64 on Linux but has never run: no
// Windows machine is at hand to try it on.

#include "core/net/IcmpEcho.h"
#include "core/net/SocketAddress.h"

#ifdef Q_OS_WIN

#include "core/common/Errors.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winternl.h>
#include <iphlpapi.h>
#include <icmpapi.h>

namespace IcmpEcho {

namespace {

// The reply record of Icmp6SendEcho2 (ICMPV6_ECHO_REPLY_LH). MinGW-w64's
// headers have no such type, and they lay out its IPV6_ADDRESS_EX without
// the byte packing the system uses, so the record is read at the system's
// own offsets: port 0, flow info 2, address 6 (16 bytes), scope 22, status
// 28, round-trip time 32; 36 bytes in all.
constexpr std::size_t kIcmp6ReplyAddress = 6;
constexpr std::size_t kIcmp6ReplyScope = 22;
constexpr std::size_t kIcmp6ReplyStatus = 28;
constexpr std::size_t kIcmp6ReplyTime = 32;
constexpr std::size_t kIcmp6ReplySize = 36;

// Besides the reply record and the echo data, the service wants room for an
// ICMP error message and its own I/O status block in the reply buffer.
constexpr std::size_t kReplyExtra = 8 + sizeof(IO_STATUS_BLOCK);

struct LocalFreer {
    void operator()(wchar_t* text) const noexcept { LocalFree(text); }
};

// The system's own text for a Windows error code.
QString systemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreer> owner(text);
    if (length == 0 || !text)
        return QStringLiteral("Windows error %1").arg(code);
    return QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed();
}

// A call that brought back no reply tells why through GetLastError(): an IP
// status (IpStatus::RequestTimedOut, ...) or a system error, whose text the ping's
// error texts then give.
std::uint32_t failureStatus(DWORD error)
{
    return error == 0 ? code(IpStatus::GeneralFailure) : std::uint32_t{error};
}

template <typename T>
T readAt(const std::vector<unsigned char>& buffer, std::size_t offset)
{
    T value;
    std::memcpy(&value, buffer.data() + offset, sizeof value);
    return value;
}


} // namespace

void Socket::IcmpHandleCloser::operator()(void* handle) const noexcept
{
    IcmpCloseHandle(handle);
}

Socket::Socket(QAbstractSocket::NetworkLayerProtocol family, const DisplayFn& display)
    : v6_(family == QAbstractSocket::IPv6Protocol)
{
    if (family != QAbstractSocket::IPv4Protocol && family != QAbstractSocket::IPv6Protocol)
        throw Bibl::Error(QStringLiteral("Ping: the address is neither IPv4 nor IPv6."));
    const HANDLE handle = v6_ ? Icmp6CreateFile() : IcmpCreateFile();
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        throw Bibl::Error(QStringLiteral("Ping: cannot open the ICMP service (%1): %2")
                              .arg(v6_ ? QStringLiteral("Icmp6CreateFile") : QStringLiteral("IcmpCreateFile"),
                                   systemMessage(error)));
    }
    icmpHandle_.reset(handle);
    if (display)
        display(v6_ ? QStringLiteral("ICMPv6 service (Icmp6SendEcho2)") : QStringLiteral("ICMP service (IcmpSendEcho2)"));
}

Socket::~Socket() = default;

Result Socket::echo(const QHostAddress& target, const Options& options, std::uint16_t)
{
    Result result;
    checkRequest(target, v6_, options);

    std::vector<unsigned char> data(static_cast<std::size_t>(options.dataSize));
    fillEchoData(data.data(), data.size());
    const auto requestSize = static_cast<WORD>(data.size());

    IP_OPTION_INFORMATION ipOptions{};
    ipOptions.Ttl = static_cast<UCHAR>(options.ttl);
    ipOptions.Tos = 0;
    ipOptions.Flags = 0;

    const std::size_t replyRecord = v6_ ? kIcmp6ReplySize : sizeof(ICMP_ECHO_REPLY);
    const std::size_t configured = static_cast<std::size_t>(std::max(options.replyBufferSize, 0));
    std::vector<unsigned char> buffer(std::max(configured, replyRecord + data.size() + kReplyExtra));
    const auto replySize = static_cast<DWORD>(buffer.size());
    const auto timeout = static_cast<DWORD>(std::max(options.timeoutMs, 0));

    // No event and no completion routine: the call waits for the reply or
    // the time-out itself.
    DWORD count = 0;
    if (v6_) {
        sockaddr_in6 source{};
        source.sin6_family = AF_INET6;
        source.sin6_addr = in6addr_any; // the system chooses
        sockaddr_in6 destination = ipv6SocketAddress(target);
        count = Icmp6SendEcho2(icmpHandle_.get(), nullptr, nullptr, nullptr, &source, &destination, data.data(),
                               requestSize, &ipOptions, buffer.data(), replySize, timeout);
    } else {
        const IPAddr destination = qToBigEndian<quint32>(target.toIPv4Address());
        count = IcmpSendEcho2(icmpHandle_.get(), nullptr, nullptr, nullptr, destination, data.data(), requestSize,
                              &ipOptions, buffer.data(), replySize, timeout);
    }
    if (count == 0) {
        result.status = failureStatus(GetLastError());
        return result;
    }

    std::uint32_t roundTripMs = 0;
    std::uint16_t dataSize = 0;
    if (v6_) {
        Q_IPV6ADDR address;
        std::memcpy(address.c, buffer.data() + kIcmp6ReplyAddress, sizeof address.c);
        result.source = QHostAddress(address);
        const auto scope = readAt<ULONG>(buffer, kIcmp6ReplyScope);
        if (scope != 0)
            result.source.setScopeId(QString::number(scope));
        result.status = readAt<ULONG>(buffer, kIcmp6ReplyStatus);
        roundTripMs = readAt<unsigned int>(buffer, kIcmp6ReplyTime);
        // The IPv6 record has no data size; the service hands back only a
        // reply to this very request, which carries the data it was sent.
        dataSize = requestSize;
    } else {
        const auto reply = readAt<ICMP_ECHO_REPLY>(buffer, 0);
        result.source = QHostAddress(qFromBigEndian<quint32>(reply.Address));
        result.status = reply.Status;
        roundTripMs = reply.RoundTripTime;
        dataSize = reply.DataSize;
    }
    // A router's error (TTL expired, unreachable) also comes back as a
    // record: it says who sent it and why, but it is no echo reply.
    if (result.status != code(IpStatus::Succeeded))
        return result;
    result.replies = 1;
    result.roundTripMs = roundTripMs;
    result.roundTripUs = qint64{roundTripMs} * 1000;
    result.dataSize = dataSize;
    return result;
}

} // namespace IcmpEcho

#endif // Q_OS_WIN
