// The ICMP socket owns its descriptor from the moment it exists: a set-up
// that fails after the socket was made leaves nothing open. The system's
// setsockopt() is replaced in this program by one that can be told to
// refuse, since nothing else makes a socket option fail on demand.
#include "support/CoreTestSupport.h"

#include "core/net/IcmpEcho.h"
#include "core/common/Errors.h"

#include <QDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <sys/socket.h>

namespace {

std::atomic<bool> refuseOptions{false};

using SetsockoptFn = int (*)(int, int, int, const void*, socklen_t);

} // namespace

// Every call of this program, the tool's code included, comes here first.
extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) noexcept
{
    if (refuseOptions) {
        errno = ENOPROTOOPT;
        return -1;
    }
    static const auto real = reinterpret_cast<SetsockoptFn>(dlsym(RTLD_NEXT, "setsockopt"));
    return real(fd, level, name, value, length);
}

namespace {

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
}

} // namespace

class TestIcmpSocket : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { refuseOptions = false; }

    void failedSetUp_data()
    {
        QTest::addColumn<QAbstractSocket::NetworkLayerProtocol>("family");
        QTest::newRow("IPv4") << QAbstractSocket::IPv4Protocol;
        QTest::newRow("IPv6") << QAbstractSocket::IPv6Protocol;
    }

    // Whichever kind of socket the system gives (datagram or raw), its first
    // option is refused: the error names it, and the descriptor is closed.
    void failedSetUp()
    {
        QFETCH(QAbstractSocket::NetworkLayerProtocol, family);
        try {
            IcmpEcho::Socket socket(family, {});
        } catch (const Bibl::Error& e) {
            QSKIP(qPrintable(QStringLiteral("no ICMP socket for this user here: ") + e.message()));
        }
        const qsizetype before = openDescriptors();
        refuseOptions = true;
        QString error;
        try {
            IcmpEcho::Socket socket(family, {});
        } catch (const Bibl::Error& e) {
            error = e.message();
        }
        refuseOptions = false;
        QVERIFY2(error.startsWith(QLatin1String("Ping: cannot set ")), qPrintable(error));
        QCOMPARE(openDescriptors(), before);
    }
};

LACZIB_TEST_MAIN(TestIcmpSocket)

#include "tst_icmpsocket.moc"
