#pragma once
// A database path taken apart the way the Firebird 3 client takes it apart
// before it connects: which transport, which server and port, and the path
// the server is handed.
#include <QAbstractSocket>
#include <QString>

namespace diag {

struct DatabasePath {
    enum class Kind {
        Local,        // a file opened in this process (embedded engine)
        Tcp,          // host:path, host/port:path, [IPv6]:path, inet://...
        NamedPipe,    // \\server\path or wnet://: Windows named pipes (NetBEUI)
        SharedMemory, // xnet://: Windows local shared memory
    };
    Kind kind = Kind::Local;
    // The prefix as written ("inet", "inet4", "inet6", "wnet", "xnet"); empty
    // for the forms without one.
    QString protocol;
    // The server as the client looks it up: brackets of an IPv6 address
    // removed. Empty for Local and SharedMemory.
    QString host;
    // inet4:// and inet6:// restrict the lookup to one family.
    QAbstractSocket::NetworkLayerProtocol family = QAbstractSocket::AnyIPProtocol;
    // What follows the host's slash (for inet:// its colon): a port number
    // or a service name. When nothing is given, the client's default
    // service, gds_db.
    QString service;
    bool serviceGiven = false;
    // The port the service stands for; 0 when the name is not in the
    // system's services list (the client then fails to connect).
    quint16 port = 0;
    // The file or alias the server opens, as the server is handed it.
    QString path;
};

// The client's default service name and the port it falls back to when the
// system's services list does not know that name.
inline constexpr char kDefaultService[] = "gds_db";
inline constexpr quint16 kDefaultPort = 3050;

// Never throws: every text is some path. A service name is looked up in the
// system's services list (getservbyname).
DatabasePath parseDatabasePath(const QString& text);

} // namespace diag
