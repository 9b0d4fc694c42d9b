// The ICMP echo on Windows goes through the system's ICMP service
// (IcmpCreateFile/IcmpSendEcho2 of iphlpapi.dll, Icmp6CreateFile/
// Icmp6SendEcho2 for IPv6), which needs no privilege. Not built yet: until
// it is, a ping on Windows says so through the error reporter.
#include "net/IcmpEcho.h"

#ifdef Q_OS_WIN

#include "shared/Errors.h"

namespace IcmpEcho {

Socket::Socket(QAbstractSocket::NetworkLayerProtocol, const DisplayFn&)
{
    throw Bibl::Error(QStringLiteral("Ping: the ICMP echo through IcmpSendEcho is not built into this version."));
}

Socket::~Socket() = default;

Result Socket::echo(const QHostAddress&, const Options&)
{
    return Result{};
}

} // namespace IcmpEcho

#endif // Q_OS_WIN
