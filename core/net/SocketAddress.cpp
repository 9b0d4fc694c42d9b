/*
 * Builds the IPv6 socket address for a QHostAddress: family, the sixteen address bytes, and a
 * scope id only when the address carries one.
 */
#include "core/net/SocketAddress.h"

#include <QNetworkInterface>

#include <cstring>

namespace IcmpEcho {

sockaddr_in6 ipv6SocketAddress(const QHostAddress& address)
{
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&sin6.sin6_addr, bytes.c, sizeof bytes.c);
    const QString scope = address.scopeId();
    if (!scope.isEmpty()) {
        bool numeric = false;
        // A numeric scope such as "3" is the interface index itself; any other text goes through
        // the interface-name lookup.
        uint index = scope.toUInt(&numeric);
        if (!numeric)
            index = static_cast<uint>(QNetworkInterface::interfaceIndexFromName(scope));
        sin6.sin6_scope_id = index;
    }
    return sin6;
}

} // namespace IcmpEcho
