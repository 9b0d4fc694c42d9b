#pragma once
// One ICMP echo over the system's socket API: open a socket for an address
// family, send one echo request, wait for its answer within a time-out.
#include <QHostAddress>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace IcmpEcho {

// IP status codes, numbered as the Windows ICMP service numbers them, so a
// status means the same on every platform.
enum IpStatus : std::uint32_t {
    IP_SUCCESS = 0,
    IP_BUF_TOO_SMALL = 11001,
    IP_DEST_NET_UNREACHABLE = 11002,
    IP_DEST_HOST_UNREACHABLE = 11003,
    IP_DEST_PROT_UNREACHABLE = 11004,
    IP_DEST_PORT_UNREACHABLE = 11005,
    IP_NO_RESOURCES = 11006,
    IP_BAD_OPTION = 11007,
    IP_HW_ERROR = 11008,
    IP_PACKET_TOO_BIG = 11009,
    IP_REQ_TIMED_OUT = 11010,
    IP_BAD_REQ = 11011,
    IP_BAD_ROUTE = 11012,
    IP_TTL_EXPIRED_TRANSIT = 11013,
    IP_TTL_EXPIRED_REASSEM = 11014,
    IP_PARAM_PROBLEM = 11015,
    IP_SOURCE_QUENCH = 11016,
    IP_BAD_DESTINATION = 11018,
    IP_DEST_UNREACHABLE = 11040,
    IP_TIME_EXCEEDED = 11041,
    IP_BAD_HEADER = 11042,
    IP_UNRECOGNIZED_NEXT_HEADER = 11043,
    IP_ICMP_ERROR = 11044,
    IP_DEST_SCOPE_MISMATCH = 11045,
    IP_GENERAL_FAILURE = 11050,
};

struct Options {
    int dataSize = 56;
    int ttl = 64;
    int timeoutMs = 4000;
    int replyBufferSize = 1024;
    std::uint16_t sequence = 1;
};

struct Result {
    int replies = 0;               // 1 when the echo reply came back, else 0
    std::uint32_t status = IP_SUCCESS;
    QHostAddress source;           // who answered (the target, or a router's error)
    std::uint32_t roundTripMs = 0; // whole milliseconds
    qint64 roundTripUs = 0;        // the same, in microseconds
    std::uint16_t dataSize = 0;    // echo data bytes in the reply
};

// Refuses a request this socket cannot send as asked: a target of the other
// address family, a data size or time to live out of range.
void CheckRequest(const QHostAddress& target, bool ipv6, const Options& options);

// The echo data: a repeating letter pattern, as ping tools send.
void FillEchoData(unsigned char* data, std::size_t size);

// Receives the socket's diagnostic texts (which kind of socket, why).
using DisplayFn = std::function<void(const QString&)>;

#ifndef Q_OS_WIN
// Owns one file descriptor and closes it when it goes.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};
#endif

// An ICMP socket for one address family. Opening throws Bibl::Error when the
// system refuses every kind of ICMP socket, with the reason and the remedy.
class Socket {
public:
    Socket(QAbstractSocket::NetworkLayerProtocol family, const DisplayFn& display);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Sends one echo request to target and waits for its answer, never
    // longer than options.timeoutMs. Network failures (time-out,
    // unreachable, ...) come back as a status; failures of this machine's
    // socket layer are thrown.
    Result echo(const QHostAddress& target, const Options& options);

    bool isRaw() const { return raw_; }

private:
#ifdef Q_OS_WIN
    struct IcmpHandleCloser {
        void operator()(void* handle) const noexcept; // IcmpCloseHandle
    };
    std::unique_ptr<void, IcmpHandleCloser> icmpHandle_; // IcmpCreateFile / Icmp6CreateFile
#else
    UniqueFd fd_;
#endif
    bool raw_ = false;
    bool v6_ = false;
    std::uint16_t identifier_ = 0;
};

} // namespace IcmpEcho
