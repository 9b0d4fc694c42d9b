#include "core/diag/DatabasePath.h"

#include "core/diag/Winsock.h"

#include <QHostInfo>
#include <QMutex>

#include <optional>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#endif

// The rules are those of the Firebird 3 client (ISC_analyze_protocol,
// ISC_analyze_tcp and ISC_analyze_pclan in its common code, INET_connect in
// its remote code), tried in its order: xnet://, wnet:// and \\server\, the
// inet prefixes, then host:path; anything else is a local file. Two choices
// differ from a given client on purpose:
// - A one-letter host ("C:\Bazy\x.fdb") is read as a Windows drive. The
//   Windows client does so only when that drive exists on the workstation;
//   other clients take the letter for a host name.
// - xnet://, wnet:// and \\server\ are read as what they mean on Windows.
//   Clients elsewhere do not know these transports and take "xnet" (or the
//   text before the first colon) for a host name.

namespace diag {

namespace {

struct Split {
    QString node;
    QString file;
};

// "prefix://node/file"; a colon in the node (after an IPv6 address in
// brackets) stands for the separator given. The prefix is matched as
// written: the 3.0 client takes "INET://x:y" for host "INET".
std::optional<Split> splitProtocol(const QString& text, QLatin1StringView prefix, QChar separator)
{
    if (!text.startsWith(prefix) || !text.mid(prefix.size()).startsWith(QLatin1String("://")))
        return std::nullopt;
    Split split;
    split.file = text.mid(prefix.size() + 3);
    if (!separator.isNull()) {
        const qsizetype slash = split.file.indexOf(QLatin1Char('/'));
        if (slash > 0) {
            split.node = split.file.left(slash);
            split.file.remove(0, slash + 1);
            qsizetype from = 0;
            if (split.node.startsWith(QLatin1Char('[')))
                from = std::max<qsizetype>(0, split.node.indexOf(QLatin1Char(']')));
            const qsizetype colon = split.node.indexOf(QLatin1Char(':'), from);
            if (colon >= 0)
                split.node[colon] = separator;
        }
    }
    if (split.file.isEmpty())
        return std::nullopt;
    return split;
}

// "node:file", "[IPv6 node]:file"; neither part may be empty.
std::optional<Split> splitTcp(const QString& text)
{
    qsizetype colon = -1;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype bracket = text.indexOf(QLatin1Char(']'));
        if (bracket < 0 || bracket == text.size() - 1)
            return std::nullopt;
        colon = text.indexOf(QLatin1Char(':'), bracket + 1);
    } else {
        colon = text.indexOf(QLatin1Char(':'));
    }
    if (colon <= 0 || colon == text.size() - 1)
        return std::nullopt;
    const QChar first = text.at(0);
    if (colon == 1 && first.isLetter() && first.unicode() < 0x80)
        return std::nullopt; // a drive letter
    return Split{text.left(colon), text.mid(colon + 1)};
}

// "\\server\file": Windows named pipes. The client on Windows takes
// "//server/file" the same way; elsewhere that is an ordinary absolute path.
std::optional<Split> splitUnc(const QString& text)
{
    const auto isSeparator = [](QChar c) {
#ifdef Q_OS_WIN
        return c == QLatin1Char('\\') || c == QLatin1Char('/');
#else
        return c == QLatin1Char('\\');
#endif
    };
    if (text.size() < 3 || !isSeparator(text.at(0)) || !isSeparator(text.at(1)))
        return std::nullopt;
    qsizetype end = 2;
    while (end < text.size() && text.at(end) != QLatin1Char('\\') && text.at(end) != QLatin1Char('/'))
        ++end;
    if (end == 2 || end >= text.size() - 1)
        return std::nullopt;
    return Split{text.mid(2, end - 2), text.mid(end + 1)};
}

quint16 servicePort(const QString& service)
{
    bool numeric = !service.isEmpty();
    for (const QChar c : service)
        numeric = numeric && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (numeric) {
        const uint value = service.toUInt(&numeric);
        return numeric && value <= 0xffff ? static_cast<quint16>(value) : 0;
    }
#ifdef Q_OS_WIN
    const WinsockSession winsock;
#endif
    // getservbyname answers in a buffer of its own; the reentrant variant is
    // not on every system, so callers take turns.
    static QMutex lock;
    const QMutexLocker locker(&lock);
    const QByteArray name = service.toLocal8Bit();
    if (const servent* entry = getservbyname(name.constData(), "tcp"))
        return ntohs(static_cast<quint16>(entry->s_port));
    // The client's own fallback when the services list lacks its name.
    return service == QLatin1String(kDefaultService) ? kDefaultPort : quint16{0};
}

// A TCP node: "host", "host/service", "[IPv6]/service".
void takeTcpNode(const QString& node, DatabasePath& out)
{
    QString host = node;
    const qsizetype slash = host.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        out.service = host.mid(slash + 1);
        host.truncate(slash);
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // No host before the slash: the client connects to its own machine's name.
    out.host = host.isEmpty() ? QHostInfo::localHostName() : host;
    out.serviceGiven = !out.service.isEmpty();
    if (!out.serviceGiven)
        out.service = QLatin1String(kDefaultService);
    out.port = servicePort(out.service);
}

} // namespace

DatabasePath parseDatabasePath(const QString& text)
{
    DatabasePath out;
    if (const auto xnet = splitProtocol(text, QLatin1StringView("xnet"), QChar())) {
        out.kind = DatabasePath::Kind::SharedMemory;
        out.protocol = QStringLiteral("xnet");
        out.path = xnet->file;
        return out;
    }
    const auto wnet = splitProtocol(text, QLatin1StringView("wnet"), QLatin1Char('@'));
    if (const auto pipe = wnet ? wnet : splitUnc(text)) {
        out.kind = DatabasePath::Kind::NamedPipe;
        out.protocol = wnet ? QStringLiteral("wnet") : QString();
        const qsizetype at = pipe->node.indexOf(QLatin1Char('@'));
        // No server named: the pipe of this machine.
        out.host = at < 0 ? pipe->node : pipe->node.left(at);
        if (out.host.isEmpty())
            out.host = QStringLiteral(".");
        out.service = at < 0 ? QString() : pipe->node.mid(at + 1);
        out.serviceGiven = !out.service.isEmpty();
        out.path = pipe->file;
        return out;
    }
    struct Prefix {
        QLatin1StringView name;
        QAbstractSocket::NetworkLayerProtocol family;
    };
    const Prefix prefixes[] = {{QLatin1StringView("inet4"), QAbstractSocket::IPv4Protocol},
                               {QLatin1StringView("inet6"), QAbstractSocket::IPv6Protocol},
                               {QLatin1StringView("inet"), QAbstractSocket::AnyIPProtocol}};
    for (const Prefix& prefix : prefixes) {
        if (const auto inet = splitProtocol(text, prefix.name, QLatin1Char('/'))) {
            out.kind = DatabasePath::Kind::Tcp;
            out.protocol = prefix.name;
            out.family = prefix.family;
            // No node ("inet://alias", "inet:///path"): this machine.
            takeTcpNode(inet->node.isEmpty() ? QStringLiteral("localhost") : inet->node, out);
            out.path = inet->file;
            return out;
        }
    }
    if (const auto tcp = splitTcp(text)) {
        out.kind = DatabasePath::Kind::Tcp;
        takeTcpNode(tcp->node, out);
        out.path = tcp->file;
        return out;
    }
    out.path = text;
    return out;
}

} // namespace diag
