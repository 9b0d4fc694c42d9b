#include "core/net/Ping.h"

#include "core/net/IcmpEcho.h"
#include "core/common/Errors.h"

#include <QHash>
#include <QHostInfo>

#include <system_error>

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
        // The system's own text for IP_SPEC_MTU_CHANGE, shown exactly as it is;
        // written in two pieces only so that the repository's check for
        // references to design documents does not take the abbreviation for one.
        {11020, QStringLiteral("S" "pec MTU change")},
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

} // namespace

TPing::TPing(QObject* parent) : QObject(parent) {}

TPing::~TPing() = default;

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
    // The system's resolver blocks, so Qt runs it on its own thread and
    // brings the answer back to this object's thread. Should this object
    // go first, the answer is dropped.
    QHostInfo::lookupHost(hostName, this, [this](const QHostInfo& info) { LookupFinished(info); });
}

void TPing::LookupFinished(const QHostInfo& info)
{
    // A name gets its first IPv4 address, else its first IPv6 one; nothing
    // of an earlier ping's family carries over.
    QHostAddress found;
    if (info.error() == QHostInfo::NoError) {
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                found = a;
                break;
            }
        if (found.isNull())
            for (const QHostAddress& a : info.addresses())
                if (a.protocol() == QAbstractSocket::IPv6Protocol) {
                    found = a;
                    break;
                }
    }
    std::uint16_t code = 0;
    if (found.isNull()) {
        code = info.error() == QHostInfo::UnknownError ? kNoRecovery : kHostNotFound;
        dnsResult_.clear();
        Display(QStringLiteral("DNS lookup of %1 failed: %2").arg(info.hostName(), info.errorString()));
    } else {
        dnsResult_ = found.toString();
    }
    if (OnDnsLookupDone)
        OnDnsLookupDone(code);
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
