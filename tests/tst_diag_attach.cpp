// Attach failures produced for real (against the throwaway server, the
// embedded engine and loopback services that are no Firebird server) and the
// cause each one is given; plus the causes no test set-up here can produce,
// from their codes.
#include "support/CoreTestSupport.h"

#include "core/common/Bibl.h"
#include "core/db/FbHandles.h"
#include "core/diag/AttachError.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <iberror.h>

#include <cerrno>
#include <future>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using diag::AttachCause;
using testing::TestServer;
using namespace std::chrono_literals;

// Lets AttachCause serve as a QTest column type, for QFETCH and QTEST.
Q_DECLARE_METATYPE(diag::AttachCause)

namespace {

// One attach to try. timeoutSeconds 0 adds no connect time-out item, and an empty config adds no
// isc_dpb_config.
struct AttachRequest {
    QString path;
    QString user;
    QString password;
    QByteArray config;  // the client's settings for this attach (isc_dpb_config)
    int timeoutSeconds = 0;
};

// Attaches on a thread of its own, so that loopback services of this thread
// can answer meanwhile; the client's error when it fails.
std::optional<db::FbError> attachError(const AttachRequest& request)
{
    // Read on the calling thread. The lambda captures it and the request by value, so the worker
    // shares nothing with this thread.
    const QStringList clientLibraries = Bibl::Places::ofThisProgram().clientLibraries;
    auto attempt = std::async(std::launch::async, [request, clientLibraries]() -> std::optional<db::FbError> {
        // The parameter block starts with its version byte. Each item is then a tag, one length
        // byte and the value.
        QByteArray dpb(1, static_cast<char>(isc_dpb_version1));
        const auto add = [&](int item, const QByteArray& value) {
            dpb.append(static_cast<char>(item)).append(static_cast<char>(value.size())).append(value);
        };
        add(isc_dpb_user_name, request.user.toUtf8());
        add(isc_dpb_password, request.password.toUtf8());
        add(isc_dpb_lc_ctype, "WIN1250");
        if (request.timeoutSeconds > 0) {
            // Four bytes, lowest first, with the seconds in the first byte. For example, 10 gives
            // 0A 00 00 00.
            QByteArray seconds(4, '\0');
            seconds[0] = static_cast<char>(request.timeoutSeconds);
            add(isc_dpb_connect_timeout, seconds);
        }
        if (!request.config.isEmpty())
            add(isc_dpb_config, request.config);
        const QByteArray name = request.path.toLocal8Bit();
        db::DbHandle handle;
        db::Status status;
        // The 0 length means the name ends at its terminating zero.
        db::loadClient(clientLibraries).isc_attach_database(&status, 0, name.constData(), &handle,
                                                            static_cast<short>(dpb.size()), dpb.constData());
        try {
            // check() throws db::FbError on a failed attach. That error is returned as a value,
            // and success gives nullopt.
            status.check();
        } catch (const db::FbError& e) {
            return e;
        }
        return std::nullopt;
    });
    // qFatal ends the run. Returning from here would block in the future's destructor on an attach
    // that is still running.
    if (!QTest::qWaitFor([&] { return attempt.wait_for(0s) == std::future_status::ready; }, 90000))
        qFatal("the attach did not return");
    return attempt.get();
}

// A socket descriptor closed with its owner.
class SocketFd {
public:
    // SOCK_CLOEXEC keeps the descriptor out of the isql-fb and gfix processes that run() starts.
    // On failure fd_ is −1, and the destructor skips it.
    SocketFd() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~SocketFd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // Copies are deleted, so exactly one owner closes the descriptor.
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

class TestDiagAttach : public QObject {
    Q_OBJECT

    TestServer server = TestServer::fromEnvironment();
    QTemporaryDir files;
    SocketFd closedSocket_;  // bound, never listening: its port refuses
    // Set in initTestCase from the port the system chose for closedSocket_.
    quint16 closedPort_ = 0;
    QTcpServer silent_;      // accepts and never says a word
    QTcpServer talker_;      // answers whatever comes with an HTTP error

    QString expand(QString text) const
    {
        return text.replace(QLatin1String("%S"), QStringLiteral("127.0.0.1/%1").arg(server.port))
            .replace(QLatin1String("%D"), server.dialect3())
            .replace(QLatin1String("%T"), files.path())
            .replace(QLatin1String("%R"), QString::number(closedPort_))
            .replace(QLatin1String("%Q"), QString::number(silent_.serverPort()))
            .replace(QLatin1String("%H"), QString::number(talker_.serverPort()))
            .replace(QLatin1String("%P"), server.password);
    }

    static bool run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
    {
        // A nonzero exit code logs the program's output and gives false.
        const testing::ProgramRun result = testing::runProgram(program, arguments, input);
        if (result.exitCode != 0)
            qWarning("%s: %s", qPrintable(program), qPrintable(result.output));
        return result.exitCode == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.available(), "run through ./test.sh: the throwaway server is not running");
        QVERIFY(files.isValid());
        // 64 KiB of bytes cycling through values 0 to 250, for a file that is not a database.
        // tekst.fb is a short text file.
        QByteArray noise(65536, '\0');
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>((i * 7919 + 13) % 251);
        testing::WriteBytes(files.filePath(QStringLiteral("losowe.fb")), noise);
        testing::WriteBytes(files.filePath(QStringLiteral("tekst.fb")), "To nie jest baza.\n");

        // A database that the administrator has shut down.
        const QString shut = expand(QStringLiteral("%S:%T/shut.fb"));
        QVERIFY(run(QStringLiteral("isql-fb"), {QStringLiteral("-q")},
                    QStringLiteral("create database '%1' user 'SYSDBA' password '%2'; commit;\n")
                        .arg(shut, server.password)
                        .toUtf8()));
        QVERIFY(run(QStringLiteral("gfix"), {QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"),
                                             QStringLiteral("0"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                             QStringLiteral("-password"), server.password, shut}));

        // Port 0 (zero from the value-initialised struct) lets the system choose a port when
        // binding. getsockname then reads the chosen port. With no listen, a connection to it is
        // refused.
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sin;
        QVERIFY(bind(closedSocket_.get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0);
        QVERIFY(getsockname(closedSocket_.get(), reinterpret_cast<sockaddr*>(&sin), &length) == 0);
        closedPort_ = ntohs(sin.sin_port);

        // silent_ has no newConnection handler, so the connections it accepts are left pending and
        // never answered.
        QVERIFY(silent_.listen(QHostAddress::LocalHost));
        QVERIFY(talker_.listen(QHostAddress::LocalHost));
        // The while loop takes every pending connection. Each one gets the HTTP reply after its
        // first bytes, is closed, and deletes itself when it disconnects.
        connect(&talker_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = talker_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    s->write("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    void realFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("timeout");
        // Placeholders in path and password are expanded in realFailures. config is passed as
        // isc_dpb_config.
        QTest::addColumn<AttachCause>("cause");
        QTest::newRow("wrong password") << "%S:%D" << "SYSDBA" << "zle-haslo" << QByteArray() << 0 << AttachCause::Login;
        QTest::newRow("unknown user") << "%S:%D" << "NIKT" << "%P" << QByteArray() << 0 << AttachCause::Login;
        QTest::newRow("client's only plugin not offered by the server")
            << "%S:%D" << "SYSDBA" << "%P" << QByteArray("AuthClient=Legacy_Auth") << 0 << AttachCause::AuthPlugin;
        QTest::newRow("client refuses the encryption the server requires")
            << "%S:%D" << "SYSDBA" << "%P" << QByteArray("WireCrypt=Disabled") << 0 << AttachCause::WireEncryption;
        QTest::newRow("service name unknown") << "127.0.0.1/brak_takiej_uslugi:%D" << "SYSDBA" << "%P"
                                              << QByteArray() << 0 << AttachCause::HostUnknown;
        QTest::newRow("nothing listens") << "127.0.0.1/%R:%D" << "SYSDBA" << "%P" << QByteArray() << 0
                                         << AttachCause::ConnectFailed;
        // The silent service needs the 2 s time-out, or the client would wait its own long time.
        QTest::newRow("a service that accepts and says nothing")
            << "127.0.0.1/%Q:%D" << "SYSDBA" << "%P" << QByteArray() << 2 << AttachCause::NotFirebird;
        QTest::newRow("a service that answers with other bytes")
            << "127.0.0.1/%H:%D" << "SYSDBA" << "%P" << QByteArray() << 10 << AttachCause::NotFirebird;
        // The same missing file gives FileNotOpened through the server but FileNotFound from the
        // embedded engine. statusKeepsEveryCode shows why: only the embedded engine gives the
        // system error ENOENT.
        QTest::newRow("no such file on the server") << "%S:%T/brak/baza.fb" << "SYSDBA" << "%P" << QByteArray() << 0
                                                    << AttachCause::FileNotOpened;
        QTest::newRow("no such file, embedded engine") << "%T/brak/baza.fb" << "SYSDBA" << "%P" << QByteArray() << 0
                                                       << AttachCause::FileNotFound;
        QTest::newRow("a file of other bytes") << "%S:%T/losowe.fb" << "SYSDBA" << "%P" << QByteArray() << 0
                                               << AttachCause::NotADatabase;
        QTest::newRow("a short text file") << "%S:%T/tekst.fb" << "SYSDBA" << "%P" << QByteArray() << 0
                                           << AttachCause::NotADatabase;
        // %T is the temporary folder itself.
        QTest::newRow("a folder") << "%S:%T" << "SYSDBA" << "%P" << QByteArray() << 0 << AttachCause::NotADatabase;
        QTest::newRow("database shut down") << "%S:%T/shut.fb" << "SYSDBA" << "%P" << QByteArray() << 0
                                            << AttachCause::Shutdown;
    }

    void realFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, config);
        QFETCH(int, timeout);
        QFETCH(AttachCause, cause);
        const std::optional<db::FbError> error =
            attachError({expand(path), user, expand(password), config, timeout});
        QVERIFY2(error, "attached");
        const diag::AttachDiagnosis d = diag::diagnoseAttachError(*error);
        // The cause is printed as its number, next to the client's message.
        QVERIFY2(d.cause == cause, qPrintable(QStringLiteral("cause %1 for: %2")
                                                  .arg(static_cast<int>(d.cause))
                                                  .arg(error->message())));
        // Each cause must come with both an explanation and a hint.
        QVERIFY(!d.explanation.isEmpty() && !d.hint.isEmpty());
    }

    // The status keeps every code and, from a local engine, the system's
    // error number; a server sends that as text only.
    void statusKeepsEveryCode_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("systemError");
        QTest::newRow("server") << "%S:%T/brak/baza.fb" << 0;
        QTest::newRow("embedded engine") << "%T/brak/baza.fb" << ENOENT;
    }

    void statusKeepsEveryCode()
    {
        QFETCH(QString, path);
        const std::optional<db::FbError> error = attachError({expand(path), "SYSDBA", server.password, {}, 0});
        QVERIFY(error);
        // Both codes are kept in order, and gdsCode() gives the first of them.
        QCOMPARE(error->gdsCodes(), (QList<ISC_STATUS>{isc_io_error, isc_io_open_err}));
        QCOMPARE(error->gdsCode(), isc_io_error);
        QTEST(error->systemError(), "systemError");
    }

    // Causes that need a server of another version, a client without an
    // engine or a user without rights, from the codes those give.
    void fromCodes_data()
    {
        QTest::addColumn<QList<ISC_STATUS>>("codes");
        QTest::addColumn<int>("systemError");
        QTest::addColumn<AttachCause>("cause");
        QTest::newRow("database of another server version")
            << QList<ISC_STATUS>{isc_wrong_ods} << 0 << AttachCause::OdsMismatch;
        QTest::newRow("no embedded engine") << QList<ISC_STATUS>{isc_unavailable} << 0 << AttachCause::Unavailable;
        // The same codes as a missing file. With EACCES the cause is FileAccessDenied instead of
        // FileNotFound, so the system error decides between the two.
        QTest::newRow("file the engine may not open")
            << QList<ISC_STATUS>{isc_io_error, isc_io_open_err} << EACCES << AttachCause::FileAccessDenied;
        QTest::newRow("connection broken while reading")
            << QList<ISC_STATUS>{isc_network_error, isc_net_read_err} << 0 << AttachCause::ConnectionLost;
        QTest::newRow("host not found") << QList<ISC_STATUS>{isc_network_error, isc_net_lookup_err, isc_host_unknown}
                                        << 0 << AttachCause::HostUnknown;
        QTest::newRow("wire encryption key missing") << QList<ISC_STATUS>{isc_wirecrypt_key} << 0
                                                     << AttachCause::WireEncryption;
        QTest::newRow("a code of no common cause") << QList<ISC_STATUS>{isc_no_priv} << 0 << AttachCause::Other;
        // isc_bad_db_format comes first, so the cause is NotADatabase whatever follows it.
        QTest::newRow("the first code decides") << QList<ISC_STATUS>{isc_bad_db_format, isc_map_load} << 0
                                                << AttachCause::NotADatabase;
    }

    void fromCodes()
    {
        QFETCH(QList<ISC_STATUS>, codes);
        QFETCH(int, systemError);
        // Built from the row's message, first code, code list and system error, without any
        // attach.
        const db::FbError error(QStringLiteral("komunikat klienta"), codes.first(), codes, systemError);
        QTEST(diag::diagnoseAttachError(error).cause, "cause");
    }

    // An error made before the codes were kept names its first code only.
    void firstCodeAlone()
    {
        // The two-argument constructor: a message and one code, with no list and no system error.
        const db::FbError error(QStringLiteral("komunikat klienta"), isc_login);
        QCOMPARE(diag::diagnoseAttachError(error).cause, AttachCause::Login);
    }
};

LACZIB_TEST_MAIN(TestDiagAttach)
#include "tst_diag_attach.moc"
