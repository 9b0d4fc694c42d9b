#pragma once
// The socket-address form of an IPv6 QHostAddress, shared by the echo of
// every platform.
#include <QHostAddress>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#endif

namespace IcmpEcho {

// With the interface of a link-local target ("fe80::1%eth0") as its scope.
sockaddr_in6 ipv6SocketAddress(const QHostAddress& address);

} // namespace IcmpEcho
