#include "core/net/Ping.h"

#include "core/net/IcmpEcho.h"
#include "core/common/Errors.h"

#include <QHash>
#include <QUrl>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace {

// The socket layer's lookup failures, numbered as Winsock numbers them.
constexpr std::uint16_t kHostNotFound = 11001; // WSAHOST_NOT_FOUND
constexpr std::uint16_t kNoRecovery = 11003;   // WSANO_RECOVERY

const QHash<int, QString>& errorTexts()
{
    static const QHash<int, QString> texts{
        {0, QStringLiteral("No error")},
        {11001, QStringLiteral("Buffer too small")},
        {11002, QStringLiteral("Destination network unreachable")},
        {11003, QStringLiteral("Destination host unreachable")},
        {11004, QStringLiteral("Destination protocol unreachable")},
        {11005, QStringLiteral("Destination port unreachable")},
        {11006, QStringLiteral("No resources")},
        {11007, QStringLiteral("Bad option")},
        {11008, QStringLiteral("Hardware error")},
        {11009, QStringLiteral("Packet too big")},
        {11010, QStringLiteral("Request timed out")},
        {11011, QStringLiteral("Bad request")},
        {11012, QStringLiteral("Bad route")},
        {11013, QStringLiteral("TTL expired in transit")},
        {11014, QStringLiteral("TTL expired in reassembly")},
        {11015, QStringLiteral("Parameter problem")},
        {11016, QStringLiteral("Source quench")},
        {11017, QStringLiteral("Option too big")},
        {11018, QStringLiteral("Bad Destination")},
        {11019, QStringLiteral("Address deleted")},
        // The system's own text for this status, abbreviation and all.
        {11020, QStringLiteral("Spec MTU change")},
        {11021, QStringLiteral("MTU change")},
        {11022, QStringLiteral("Unload")},
        {11023, QStringLiteral("Address added")},
        {11024, QStringLiteral("Media connect")},
        {11025, QStringLiteral("Media disconnect")},
        {11026, QStringLiteral("Bind adapter")},
        {11027, QStringLiteral("Unbind adapter")},
        {11028, QStringLiteral("Device does not exist")},
        {11029, QStringLiteral("Duplicate address")},
        {11030, QStringLiteral("Interface metric change")},
        {11031, QStringLiteral("Recognfig security filter")},
        {11032, QStringLiteral("Negotiating IPsec")},
        {11033, QStringLiteral("Interface WOL capability change")},
        {11034, QStringLiteral("Duplicate IP address")},
        {11040, QStringLiteral("Destination unreachable (IPv6)")},
        {11041, QStringLiteral("Time exceeded (IPv6)")},
        {11042, QStringLiteral("Bad header (IPv6)")},
        {11043, QStringLiteral("Unrecognised next header (IPv6)")},
        {11044, QStringLiteral("ICMP error (IPv6)")},
        {11045, QStringLiteral("Destination scope mismatch (IPv6)")},
        {11050, QStringLiteral("General failure")},
        {11255, QStringLiteral("Pending")},
    };
    return texts;
}

// The resolver's codes for a name that has no address, as against a
// resolver that could not answer.
bool nameNotFound(int code)
{
    switch (code) {
    case EAI_NONAME:
    case EAI_FAIL:
#if defined(EAI_NODATA) && EAI_NODATA != EAI_NONAME
    case EAI_NODATA:
#endif
#if defined(EAI_ADDRFAMILY)
    case EAI_ADDRFAMILY:
#endif
        return true;
    default:
        return false;
    }
}

QString lookupErrorText(int code)
{
#ifdef Q_OS_WIN
    return QString::fromWCharArray(gai_strerrorW(code));
#else
    return QString::fromLocal8Bit(gai_strerror(code));
#endif
}

struct AddressListFree {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

} // namespace

// A lookup runs on a thread of its own that nobody waits for. QHostInfo
// would do the same lookup, but the application object waits for its
// threads when it goes, so a resolver that does not answer kept the closed
// tool alive for the resolver's whole time-out (a minute and more). The
// thread hands its answer over only while the component still lives.
struct TPing::LookupLink {
    std::mutex mutex;
    TPing* owner = nullptr; // null once the component is gone
};

TPing::TPing(QObject* parent) : QObject(parent), lookupLink_(std::make_shared<LookupLink>())
{
    lookupLink_->owner = this;
}

TPing::~TPing()
{
    const std::lock_guard lock(lookupLink_->mutex);
    lookupLink_->owner = nullptr;
}

QString TPing::ErrorText(int code)
{
    const auto it = errorTexts().constFind(code);
    if (it != errorTexts().constEnd())
        return *it;
    return QString::fromLocal8Bit(std::system_category().message(code).c_str());
}

void TPing::Display(const QString& text)
{
    if (OnDisplay)
        OnDisplay(text);
}

void TPing::DnsLookup(const QString& hostName)
{
    QHostAddress numeric;
    if (numeric.setAddress(hostName)) {
        dnsResult_ = numeric.toString();
        if (OnDnsLookupDone)
            OnDnsLookupDone(0);
        return;
    }
    if (hostName.isEmpty()) {
        dnsResult_.clear();
        if (OnDnsLookupDone)
            OnDnsLookupDone(kInvalidHostName);
        throw Bibl::Error(QStringLiteral("DNS lookup: invalid host name."));
    }
    // The name as the resolver takes it (an international name in its ASCII
    // form); a text that cannot be one is not found, answered as later as
    // any other name.
    const QByteArray ace = QUrl::toAce(hostName);
    if (ace.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, hostName] { LookupFinished(hostName, EAI_NONAME, {}); }, Qt::QueuedConnection);
        return;
    }
    std::thread([link = lookupLink_, ace, hostName] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM; // one entry an address
        addrinfo* list = nullptr;
        const int code = ::getaddrinfo(ace.constData(), nullptr, &hints, &list);
        const std::unique_ptr<addrinfo, AddressListFree> owned(list);
        std::vector<sockaddr_storage> found;
        if (code == 0)
            for (const addrinfo* a = list; a; a = a->ai_next)
                if (a->ai_addr && a->ai_addrlen <= sizeof(sockaddr_storage)) {
                    sockaddr_storage address{};
                    std::memcpy(&address, a->ai_addr, a->ai_addrlen);
                    found.push_back(address);
                }
        // Under the lock the component cannot go while the answer is posted;
        // one that goes before the answer arrives drops it.
        const std::lock_guard lock(link->mutex);
        if (TPing* owner = link->owner)
            QMetaObject::invokeMethod(
                owner,
                [owner, hostName, code, found = std::move(found)] {
                    QList<QHostAddress> addresses;
                    for (const sockaddr_storage& a : found)
                        addresses << QHostAddress(reinterpret_cast<const sockaddr*>(&a));
                    owner->LookupFinished(hostName, code, addresses);
                },
                Qt::QueuedConnection);
    }).detach();
}

void TPing::LookupFinished(const QString& hostName, int code, const QList<QHostAddress>& addresses)
{
    // A name gets its first IPv4 address, else its first IPv6 one; nothing
    // of an earlier ping's family carries over.
    QHostAddress found;
    for (const QHostAddress& a : addresses)
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            found = a;
            break;
        }
    if (found.isNull())
        for (const QHostAddress& a : addresses)
            if (a.protocol() == QAbstractSocket::IPv6Protocol) {
                found = a;
                break;
            }
    std::uint16_t error = 0;
    if (found.isNull()) {
        error = code == 0 || nameNotFound(code) ? kHostNotFound : kNoRecovery;
        dnsResult_.clear();
        Display(QStringLiteral("DNS lookup of %1 failed: %2")
                    .arg(hostName, code != 0 ? lookupErrorText(code) : QStringLiteral("no address")));
    } else {
        dnsResult_ = found.toString();
    }
    if (OnDnsLookupDone)
        OnDnsLookupDone(error);
}

void TPing::SetAddress(const QString& address)
{
    QHostAddress a;
    if (!a.setAddress(address))
        throw Bibl::Error(QStringLiteral("Ping: '%1' is not a numeric IPv4 or IPv6 address.").arg(address));
    hostName_ = address;
    hostIP_ = a.toString();
    address_ = a;
}

int TPing::Ping()
{
    reply_ = TEchoReply{};
    if (address_.isNull())
        throw Bibl::Error(QStringLiteral("Ping: no address has been set."));
    // The socket comes first: when the system allows none, the caller gets
    // the reason and no echo is announced.
    IcmpEcho::Socket socket(address_.protocol(), [this](const QString& text) { Display(text); });

    IcmpEcho::Options options;
    options.dataSize = Size;
    options.ttl = TTL;
    options.timeoutMs = Timeout;
    options.replyBufferSize = ReplySize;
    options.sequence = ++sequence_;

    if (OnEchoRequest)
        OnEchoRequest();
    const IcmpEcho::Result result = socket.echo(address_, options);
    reply_.Address = result.source;
    reply_.Status = result.status;
    reply_.RoundTripTime = result.roundTripMs;
    reply_.DataSize = result.dataSize;
    reply_.RoundTripMicroseconds = result.roundTripUs;
    errorCode_ = static_cast<int>(result.status);
    if (OnEchoReply)
        OnEchoReply(result.replies);
    return result.replies;
}
