/*
 * Helpers that the ICMP echo socket uses around each echo: the text for a status code, the checks
 * on a request before it is sent, and the pattern for the echo data.
 */
#include "core/net/IcmpEcho.h"

#include "core/common/Errors.h"

namespace IcmpEcho {

QString ipStatusText(std::uint32_t code)
{
    // Each row of the status table becomes one case; a code not in the table falls out of the
    // switch and gets a null string.
    switch (static_cast<IpStatus>(code)) {
#define LACZIB_IP_STATUS_TEXT(name, code, text)                                                                    \
    case IpStatus::name:                                                                                           \
        return QStringLiteral(text);
        LACZIB_IP_STATUSES(LACZIB_IP_STATUS_TEXT)
#undef LACZIB_IP_STATUS_TEXT
    }
    return QString();
}

void checkRequest(const QHostAddress& target, bool ipv6, const Options& options)
{
    if (target.protocol() != (ipv6 ? QAbstractSocket::IPv6Protocol : QAbstractSocket::IPv4Protocol))
        throw Bibl::Error(QStringLiteral("Ping: the address %1 does not fit this socket.").arg(target.toString()));
    if (options.dataSize < 0 || options.dataSize > 65500)
        throw Bibl::Error(QStringLiteral("Ping: invalid echo data size %1.").arg(options.dataSize));
    // The time to live travels as one byte: a larger value must not be cut
    // down to another one silently.
    if (options.ttl < 1 || options.ttl > 255)
        throw Bibl::Error(QStringLiteral("Ping: invalid time to live %1.").arg(options.ttl));
}

void fillEchoData(unsigned char* data, std::size_t size)
{
    // sizeof counts the terminating zero, so the pattern repeats every 23 bytes and byte 23 is 'a'
    // again.
    static constexpr char kPattern[] = "abcdefghijklmnopqrstuvw";
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(kPattern[i % (sizeof kPattern - 1)]);
}

} // namespace IcmpEcho
