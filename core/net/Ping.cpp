#include "core/net/Ping.h"

#include "core/common/Errors.h"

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

QString TPing::errorText(int code)
{
    const QString status = IcmpEcho::ipStatusText(static_cast<std::uint32_t>(code));
    if (!status.isNull())
        return status;
    return QString::fromLocal8Bit(std::system_category().message(code).c_str());
}

void TPing::display(const QString& text)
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
            this, [this, hostName] { lookupFinished(hostName, EAI_NONAME, {}); }, Qt::QueuedConnection);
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
                    owner->lookupFinished(hostName, code, addresses);
                },
                Qt::QueuedConnection);
    }).detach();
}

void TPing::lookupFinished(const QString& hostName, int code, const QList<QHostAddress>& addresses)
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
        display(QStringLiteral("DNS lookup of %1 failed: %2")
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
    reply_ = EchoReply{};
    if (address_.isNull())
        throw Bibl::Error(QStringLiteral("Ping: no address has been set."));
    // The socket comes first: when the system allows none, the caller gets
    // the reason and no echo is announced.
    IcmpEcho::Socket socket(address_.protocol(), [this](const QString& text) { display(text); });

    if (OnEchoRequest)
        OnEchoRequest();
    return echoFinished(socket.echo(address_, options, ++sequence_));
}

void TPing::StartPing(Bibl::Worker& worker, std::function<void(std::exception_ptr)> failed)
{
    reply_ = EchoReply{};
    if (address_.isNull())
        throw Bibl::Error(QStringLiteral("Ping: no address has been set."));
    // Made here: its diagnostic texts go to the owner from this thread.
    auto socket = std::make_shared<IcmpEcho::Socket>(address_.protocol(), [this](const QString& text) { display(text); });
    if (OnEchoRequest)
        OnEchoRequest();
    worker.post(
        this,
        [socket, target = address_, echoOptions = options, sequence = ++sequence_] {
            return socket->echo(target, echoOptions, sequence);
        },
        [this, failed = std::move(failed)](std::future<IcmpEcho::Result> outcome) {
            IcmpEcho::Result result;
            try {
                result = outcome.get();
            } catch (...) {
                if (failed)
                    failed(std::current_exception());
                return;
            }
            echoFinished(result);
        });
}

int TPing::echoFinished(const IcmpEcho::Result& result)
{
    reply_.Status = result.status;
    reply_.RoundTripTime = result.roundTripMs;
    reply_.DataSize = result.dataSize;
    reply_.roundTripMicroseconds = result.roundTripUs;
    errorCode_ = static_cast<int>(result.status);
    if (OnEchoReply)
        OnEchoReply(result.replies);
    return result.replies;
}
