// Database paths taken apart as the Firebird 3 client takes them apart; the
// forms that reach a server are also handed to the real client, which must
// connect where the parse says (or fail naming what the parse found).
#include "support/CoreTestSupport.h"

#include "core/db/IBDatabase.h"
#include "core/diag/DatabasePath.h"

#include <QHostInfo>
#include <QTemporaryDir>
#include <QTest>

using diag::DatabasePath;
using Kind = DatabasePath::Kind;
using Family = QAbstractSocket::NetworkLayerProtocol;

// Registering Kind as a metatype is what lets QTest::addColumn<Kind> hold it in a data row and
// QTEST compare it with p.kind.
Q_DECLARE_METATYPE(DatabasePath::Kind)

class TestDiagPath : public QObject {
    Q_OBJECT

    testing::TestServer server = testing::TestServer::fromEnvironment();
    // Holds the connection settings file that agreesWithTheClient writes before each attach; the
    // directory lives as long as the test object, so the file outlasts each Open.
    QTemporaryDir settingsDir;

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("serviceGiven");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");

        // Families are compared as int against int(p.family); a form that does not fix the family
        // is expected to leave AnyIPProtocol.
        const int any = QAbstractSocket::AnyIPProtocol;
        const int v4 = QAbstractSocket::IPv4Protocol;
        const int v6 = QAbstractSocket::IPv6Protocol;
        // Every local row expects no protocol, host or service, family any, port 0 and the whole
        // text back as the path, so "employee" parses to Kind::Local with path "employee".
        const auto local = [&](const char* name, const QString& text) {
            QTest::newRow(name) << text << Kind::Local << "" << "" << any << "" << false << 0 << text;
        };
        local("absolute file", "/var/lib/firebird/baza.fdb");
        local("drive letter", "C:\\Bazy\\subst_wsk_roze.fb");
        local("drive letter, forward slashes", "d:/Bazy/x.fdb");
        local("alias", "employee");
        // A colon with nothing on one side, a bracketed address with no colon after it and a
        // bracket never closed all stay local rather than becoming a host:path form.
        local("nothing after the colon", "serwer:");
        local("nothing before the colon", ":/x.fdb");
        local("IPv6 address and nothing more", "[::1]");
        local("bracket never closed", "[::1:/x.fdb");
#ifndef Q_OS_WIN
        local("slashes on a system where they are a path", "//srv/x.fdb");
#endif

        // With no service named, the default gds_db and port 3050 are filled in but serviceGiven
        // stays false, which is what tells this row apart from "serwer/gds_db" below. The host
        // ends at the first colon, so the drive letter's colon and the later colon in
        // "/srv/a:b.fdb" stay in the path.
        QTest::newRow("host:path, default port")
            << "serwer:C:\\Bazy\\x.fdb" << Kind::Tcp << "" << "serwer" << any << "gds_db" << false << 3050
            << "C:\\Bazy\\x.fdb";
        QTest::newRow("address:path, the path keeps its colons")
            << "192.168.1.10:/srv/a:b.fdb" << Kind::Tcp << "" << "192.168.1.10" << any << "gds_db" << false
            << 3050 << "/srv/a:b.fdb";
        QTest::newRow("host/port") << "serwer/3051:/db.fdb" << Kind::Tcp << "" << "serwer" << any << "3051" << true
                                   << 3051 << "/db.fdb";
        // A named service is looked up to its port: "ftp" gives 21 and "gds_db" gives 3050. An
        // unknown name or a number past 65535 keeps the text as the service, with serviceGiven
        // true and port 0.
        QTest::newRow("host/service known to the system")
            << "serwer/ftp:/db.fdb" << Kind::Tcp << "" << "serwer" << any << "ftp" << true << 21 << "/db.fdb";
        QTest::newRow("host/the client's own service")
            << "serwer/gds_db:/db.fdb" << Kind::Tcp << "" << "serwer" << any << "gds_db" << true << 3050
            << "/db.fdb";
        QTest::newRow("host/unknown service") << "serwer/brak_takiej_uslugi:/db.fdb" << Kind::Tcp << "" << "serwer"
                                              << any << "brak_takiej_uslugi" << true << 0 << "/db.fdb";
        QTest::newRow("host/port out of range")
            << "serwer/70000:/db.fdb" << Kind::Tcp << "" << "serwer" << any << "70000" << true << 0 << "/db.fdb";
        // A slash with nothing after it counts as no service given, so the defaults apply exactly
        // as with no slash at all.
        QTest::newRow("host/ and no port") << "serwer/:/db.fdb" << Kind::Tcp << "" << "serwer" << any << "gds_db"
                                           << false << 3050 << "/db.fdb";
        // With nothing before the slash the host is this machine's name as QHostInfo reports it at
        // run time.
        QTest::newRow("only a port: this machine's name")
            << "/3051:/db.fdb" << Kind::Tcp << "" << QHostInfo::localHostName() << any << "3051" << true << 3051
            << "/db.fdb";
        // The brackets are stripped from an IPv6 host and a scope such as "%eth0" stays part of
        // it; the family stays any because the form does not fix it.
        QTest::newRow("[IPv6]:path") << "[::1]:/db.fdb" << Kind::Tcp << "" << "::1" << any << "gds_db" << false
                                     << 3050 << "/db.fdb";
        QTest::newRow("[IPv6 with scope]/port:path")
            << "[fe80::1%eth0]/3051:C:\\db.fdb" << Kind::Tcp << "" << "fe80::1%eth0" << any << "3051" << true << 3051
            << "C:\\db.fdb";

        // In the inet forms the protocol text is kept, a colon after the host brings a port or
        // service, and the first slash after the host ends it and is dropped. So "//srv/db.fdb"
        // leaves "/srv/db.fdb", while "/srv/db.fdb" leaves the relative "srv/db.fdb", as the
        // client reads it.
        QTest::newRow("inet://host/path") << "inet://serwer/C:\\db.fdb" << Kind::Tcp << "inet" << "serwer" << any
                                          << "gds_db" << false << 3050 << "C:\\db.fdb";
        QTest::newRow("inet://host:port//absolute") << "inet://serwer:3051//srv/db.fdb" << Kind::Tcp << "inet"
                                                    << "serwer" << any << "3051" << true << 3051 << "/srv/db.fdb";
        QTest::newRow("inet://host:port/relative, as the client reads it")
            << "inet://serwer:3051/srv/db.fdb" << Kind::Tcp << "inet" << "serwer" << any << "3051" << true << 3051
            << "srv/db.fdb";
        QTest::newRow("inet://host:service/path") << "inet://serwer:gds_db/db" << Kind::Tcp << "inet" << "serwer"
                                                  << any << "gds_db" << true << 3050 << "db";
        // inet4 and inet6 fix the family to IPv4 or IPv6; plain inet leaves it any.
        QTest::newRow("inet4://") << "inet4://10.0.0.1/db" << Kind::Tcp << "inet4" << "10.0.0.1" << v4 << "gds_db"
                                  << false << 3050 << "db";
        QTest::newRow("inet6://[IPv6]:port") << "inet6://[::1]:3051//db" << Kind::Tcp << "inet6" << "::1" << v6
                                             << "3051" << true << 3051 << "/db";
        // With no slash after the host part, or an empty host before the slash, the database is on
        // this machine and the host is "localhost".
        QTest::newRow("inet://alias: this machine") << "inet://employee" << Kind::Tcp << "inet" << "localhost" << any
                                                    << "gds_db" << false << 3050 << "employee";
        QTest::newRow("inet:///path: this machine") << "inet:///srv/db.fdb" << Kind::Tcp << "inet" << "localhost"
                                                    << any << "gds_db" << false << 3050 << "/srv/db.fdb";
        QTest::newRow("inet:// with nothing after it") << "inet://" << Kind::Tcp << "" << "inet" << any << "gds_db"
                                                       << false << 3050 << "//";
        QTest::newRow("INET:// in capitals is a host named INET")
            << "INET://serwer/db" << Kind::Tcp << "" << "INET" << any << "gds_db" << false << 3050
            << "//serwer/db";

        QTest::newRow("xnet://") << "xnet://C:\\Bazy\\x.fdb" << Kind::SharedMemory << "xnet" << "" << any << ""
                                 << false << 0 << "C:\\Bazy\\x.fdb";
        QTest::newRow("wnet://host/path") << "wnet://serwer/C:\\db.fdb" << Kind::NamedPipe << "wnet" << "serwer"
                                          << any << "" << false << 0 << "C:\\db.fdb";
        QTest::newRow("wnet://host:pipe/path") << "wnet://serwer:fb_pipe/C:\\db.fdb" << Kind::NamedPipe << "wnet"
                                               << "serwer" << any << "fb_pipe" << true << 0 << "C:\\db.fdb";
        QTest::newRow("\\\\server\\path") << "\\\\serwer\\C:\\Bazy\\x.fdb" << Kind::NamedPipe << "" << "serwer"
                                          << any << "" << false << 0 << "C:\\Bazy\\x.fdb";
    }

    // Every field is compared on every row, so each row pins the whole parse and not only the part
    // its name mentions.
    void parse()
    {
        QFETCH(QString, text);
        const DatabasePath p = diag::parseDatabasePath(text);
        QTEST(p.kind, "kind");
        QTEST(p.protocol, "protocol");
        QTEST(p.host, "host");
        QTEST(int(p.family), "family");
        QTEST(p.service, "service");
        QTEST(p.serviceGiven, "serviceGiven");
        QTEST(int(p.port), "port");
        QTEST(p.path, "path");
    }

    // The parse agrees with the client itself: the forms attach where the
    // parse points, and a path the client reads differently from how it
    // looks fails on exactly the path the parse gave.
    void agreesWithTheClient_data()
    {
        // Filled through QString::arg, so the rows below hold only the shape of the address around
        // the server's port and database file.
        QTest::addColumn<QString>("form"); // %1 port, %2 database file
        QTest::addColumn<bool>("attaches");
        QTest::newRow("host/port:path") << "127.0.0.1/%1:%2" << true;
        QTest::newRow("[address]/port:path") << "[127.0.0.1]/%1:%2" << true;
        // The database file is expected to start with a slash, so one more slash after the port
        // gives an absolute path; the last row leaves that slash out, and the client must read the
        // rest as relative.
        QTest::newRow("inet://host:port//path") << "inet://127.0.0.1:%1/%2" << true;
        QTest::newRow("inet4://") << "inet4://127.0.0.1:%1/%2" << true;
        QTest::newRow("inet6://[IPv6]:port") << "inet6://[::ffff:127.0.0.1]:%1/%2" << true;
        QTest::newRow("inet://host:port/relative") << "inet://127.0.0.1:%1%2" << false;
    }

    void agreesWithTheClient()
    {
        QFETCH(QString, form);
        QFETCH(bool, attaches);
        // Without the server every row is skipped, not failed.
        if (!server.available())
            QSKIP("needs the throwaway server of ./test.sh");
        QVERIFY(settingsDir.isValid());
        // The parse must find the server's own port, not the default, which the comparison of the
        // port as text below checks.
        const QString text = form.arg(server.port, server.dialect3());
        const DatabasePath p = diag::parseDatabasePath(text);
        QCOMPARE(p.kind, Kind::Tcp);
        QCOMPARE(QString::number(p.port), server.port);

        // The settings file written here supplies SYSDBA and the server's password; it is loaded
        // into the database's parameters before the name is set and Open is called.
        Bibl::Places places = Bibl::Places::ofThisProgram();
        places.connectionSettingsPath =
            testing::writeConnectionSettings(settingsDir.path(), QStringLiteral("SYSDBA"), server.password);
        db::TIBDatabase database;
        database.setParams(db::LoadConnectionParams(places));
        database.DatabaseName = text;
        if (attaches) {
            QCOMPARE(p.path, server.dialect3());
            database.Open();
            QVERIFY(database.Connected());
            database.Close();
        } else {
            // mid(1) drops the leading slash the form swallowed: if the file were "/tmp/x.fdb",
            // the parse would give "tmp/x.fdb". Attaching must then fail, and the client's message
            // must quote that same relative path, showing both read the form alike.
            QCOMPARE(p.path, server.dialect3().mid(1));
            try {
                database.Open();
                QFAIL("attached to a relative path");
            } catch (const db::FbError& e) {
                QVERIFY2(e.message().contains(QStringLiteral("\"%1\"").arg(p.path)), qPrintable(e.message()));
            }
        }
    }
};

LACZIB_TEST_MAIN(TestDiagPath)
#include "tst_diag_path.moc"
