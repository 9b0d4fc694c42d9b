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

// The IP status of an echo, one row each: its name here, its code as the
// Windows ICMP service numbers it (so a status means the same on every
// platform) and the service's own text for it, abbreviations, spelling and
// all.
#define LACZIB_IP_STATUSES(row) \
    row(Succeeded,                          0, "No error") \
    row(BufferTooSmall,                 11001, "Buffer too small") \
    row(DestinationNetUnreachable,      11002, "Destination network unreachable") \
    row(DestinationHostUnreachable,     11003, "Destination host unreachable") \
    row(DestinationProtocolUnreachable, 11004, "Destination protocol unreachable") \
    row(DestinationPortUnreachable,     11005, "Destination port unreachable") \
    row(NoResources,                    11006, "No resources") \
    row(BadOption,                      11007, "Bad option") \
    row(HardwareError,                  11008, "Hardware error") \
    row(PacketTooBig,                   11009, "Packet too big") \
    row(RequestTimedOut,                11010, "Request timed out") \
    row(InvalidRequest,                 11011, "Bad request") \
    row(BadRoute,                       11012, "Bad route") \
    row(TtlExpiredInTransit,            11013, "TTL expired in transit") \
    row(TtlExpiredInReassembly,         11014, "TTL expired in reassembly") \
    row(ParameterProblem,               11015, "Parameter problem") \
    row(SourceQuench,                   11016, "Source quench") \
    row(OptionTooBig,                   11017, "Option too big") \
    row(BadDestination,                 11018, "Bad Destination") \
    row(AddressDeleted,                 11019, "Address deleted") \
    row(SpecMtuChange,                  11020, "Spec MTU change") \
    row(MtuChange,                      11021, "MTU change") \
    row(Unload,                         11022, "Unload") \
    row(AddressAdded,                   11023, "Address added") \
    row(MediaConnect,                   11024, "Media connect") \
    row(MediaDisconnect,                11025, "Media disconnect") \
    row(BindAdapter,                    11026, "Bind adapter") \
    row(UnbindAdapter,                  11027, "Unbind adapter") \
    row(DeviceDoesNotExist,             11028, "Device does not exist") \
    row(DuplicateAddress,               11029, "Duplicate address") \
    row(InterfaceMetricChange,          11030, "Interface metric change") \
    row(ReconfigSecurityFilter,         11031, "Recognfig security filter") \
    row(NegotiatingIpsec,               11032, "Negotiating IPsec") \
    row(InterfaceWolCapabilityChange,   11033, "Interface WOL capability change") \
    row(DuplicateIpAddress,             11034, "Duplicate IP address") \
    row(DestinationUnreachable,         11040, "Destination unreachable (IPv6)") \
    row(TimeExceeded,                   11041, "Time exceeded (IPv6)") \
    row(BadHeader,                      11042, "Bad header (IPv6)") \
    row(UnrecognizedNextHeader,         11043, "Unrecognised next header (IPv6)") \
    row(IcmpError,                      11044, "ICMP error (IPv6)") \
    row(DestinationScopeMismatch,       11045, "Destination scope mismatch (IPv6)") \
    row(GeneralFailure,                 11050, "General failure") \
    row(Pending,                        11255, "Pending")

enum class IpStatus : std::uint32_t {
#define LACZIB_IP_STATUS_VALUE(name, code, text) name = code,
    LACZIB_IP_STATUSES(LACZIB_IP_STATUS_VALUE)
#undef LACZIB_IP_STATUS_VALUE
};

// The number an IpStatus travels as.
constexpr std::uint32_t code(IpStatus status)
{
    return static_cast<std::uint32_t>(status);
}

// The service's text for a status code; a null string for any other code.
QString ipStatusText(std::uint32_t code);

// What an echo is sent with; the defaults are those of every echo the tool
// sends.
struct Options {
    int dataSize = 56;          // echo data bytes
    int ttl = 64;               // time to live (IPv6: hop limit)
    int timeoutMs = 4000;
    int replyBufferSize = 1024; // bytes
};

struct Result {
    int replies = 0;               // 1 when the echo reply came back, else 0
    std::uint32_t status = code(IpStatus::Succeeded);
    QHostAddress source;           // who answered (the target, or a router's error)
    std::uint32_t roundTripMs = 0; // whole milliseconds
    qint64 roundTripUs = 0;        // the same, in microseconds
    std::uint16_t dataSize = 0;    // echo data bytes in the reply
};

// Refuses a request this socket cannot send as asked: a target of the other
// address family, a data size or time to live out of range.
void checkRequest(const QHostAddress& target, bool ipv6, const Options& options);

// The echo data: a repeating letter pattern, as ping tools send.
void fillEchoData(unsigned char* data, std::size_t size);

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

    // Sends one echo request with this sequence number to target and waits
    // for its answer, never longer than options.timeoutMs. Network failures
    // (time-out, unreachable, ...) come back as a status; failures of this
    // machine's socket layer are thrown.
    Result echo(const QHostAddress& target, const Options& options, std::uint16_t sequence);

private:
#ifdef Q_OS_WIN
    struct IcmpHandleCloser {
        void operator()(void* handle) const noexcept; // IcmpCloseHandle
    };
    std::unique_ptr<void, IcmpHandleCloser> icmpHandle_; // IcmpCreateFile / Icmp6CreateFile
#else
    UniqueFd fd_;
    bool raw_ = false;
#endif
    bool v6_ = false;
    std::uint16_t identifier_ = 0;
};

} // namespace IcmpEcho
