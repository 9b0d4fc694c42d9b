// The bounded TCP probe against real sockets: listeners, closed ports and a
// full backlog on loopback; a dropping filter, an unreachable network and a
// missing route inside network namespaces made here (a client and a router
// joined by a veth pair), which the probe enters from a thread of its own.
#include "support/CoreTestSupport.h"

#include "core/common/Errors.h"
#include "core/diag/TcpProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

using diag::TcpOutcome;
using diag::TcpProbeResult;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(diag::TcpOutcome)

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// A TCP socket bound to address:port (0: any free port); listening with the
// given backlog unless backlog < 0. Stops the test program when the system
// refuses: nothing can be tested then.
Fd boundSocket(const QHostAddress& address, quint16 port, int backlog)
{
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    Fd fd(socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage ss{};
    socklen_t length = 0;
    if (v6) {
        const int one = 1;
        setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&sin6->sin6_addr, bytes.c, 16);
        length = sizeof *sin6;
    } else {
        auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
        sin->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *sin;
    }
    if (fd.get() < 0 || bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), length) != 0
        || (backlog >= 0 && listen(fd.get(), backlog) != 0))
        qFatal("cannot bind %s: %s", qPrintable(address.toString()), strerror(errno));
    return fd;
}

quint16 portOf(const Fd& fd)
{
    sockaddr_storage ss{};
    socklen_t length = sizeof ss;
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &length);
    return ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

// Runs fn on a thread of its own inside the network namespace of process
// pid (a thread may enter another network namespace; sockets keep the one
// they were made in). Whatever fn throws comes back here.
template <class Fn>
auto inNamespaceOf(qint64 pid, Fn fn)
{
    decltype(fn()) result{};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            const Fd ns(open(QStringLiteral("/proc/%1/ns/net").arg(pid).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC));
            if (ns.get() < 0 || setns(ns.get(), CLONE_NEWNET) != 0)
                throw Bibl::SystemError(QStringLiteral("setns"), errno);
            result = fn();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

} // namespace

class TestDiagTcp : public QObject {
    Q_OBJECT

    // A loopback listener whose accept queue is full, so that the system
    // drops further connection attempts; and what fills it.
    Fd backlogged_;
    std::vector<Fd> fillers_;

    // The namespaces, each held by a sleeping process; its end takes the
    // namespace with it, even if this program is killed.
    QProcess router_;
    QProcess client_;
    bool namespaces_ = false;
    QString namespaceSkip_;
    std::vector<Fd> routerListeners_;

    static TcpProbeResult probe(const QString& address, quint16 port, std::chrono::milliseconds bound = 3000ms)
    {
        const diag::Cancellation cancel;
        return diag::probeTcp(QHostAddress(address), port, bound, cancel);
    }

    // Starts `unshare -n sleep 120` and waits (bounded) until its network
    // namespace is not ours.
    static bool startNamespace(QProcess& holder)
    {
        holder.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sleep"), QStringLiteral("120")});
        if (!holder.waitForStarted(5000))
            return false;
        // The link names the namespace ("net:[4026531992]"); Qt gives it as
        // a path beside the link, whose folder differs for every process.
        const auto netNamespace = [](const QString& process) {
            return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(process))).fileName();
        };
        const QString mine = netNamespace(QStringLiteral("self"));
        for (int i = 0; i < 500; ++i) {
            const QString theirs = netNamespace(QString::number(holder.processId()));
            if (!theirs.isEmpty() && theirs != mine)
                return true;
            QTest::qWait(10);
        }
        return false;
    }

    static void stopNamespace(QProcess& holder)
    {
        if (holder.state() == QProcess::NotRunning)
            return;
        holder.kill();
        holder.waitForFinished(5000);
    }

    void setUpNamespaces()
    {
        if (geteuid() != 0) {
            namespaceSkip_ = QStringLiteral("needs root for network namespaces");
            return;
        }
        for (const char* tool : {"ip", "nsenter", "unshare", "nft"})
            if (QStandardPaths::findExecutable(QLatin1String(tool), {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
                    .isEmpty()) {
                namespaceSkip_ = QStringLiteral("needs %1").arg(QLatin1String(tool));
                return;
            }
        if (!startNamespace(router_) || !startNamespace(client_)) {
            namespaceSkip_ = QStringLiteral("unshare -n did not give a network namespace");
            return;
        }
        // The client 10.201.0.2 routes everything through the router
        // 10.201.0.1, which forwards, answers 10.201.7.0/24 with "unreachable"
        // and drops TCP to its own port 3050 in a filter. The client has no
        // IPv6 route at all.
        const QString script = QStringLiteral(
            "set -eu\n"
            "nsenter -t \"$CLIENT\" -n sh -euc '\n"
            "  ip link set lo up\n"
            "  ip link add lzt0 type veth peer name lzt1 netns \"$ROUTER\"\n"
            "  ip addr add 10.201.0.2/24 dev lzt0\n"
            "  ip link set lzt0 up\n"
            "  ip route add default via 10.201.0.1\n"
            "'\n"
            "nsenter -t \"$ROUTER\" -n sh -euc '\n"
            "  ip link set lo up\n"
            "  ip addr add 10.201.0.1/24 dev lzt1\n"
            "  ip link set lzt1 up\n"
            "  ip route add unreachable 10.201.7.0/24\n"
            "  sysctl -qw net.ipv4.ip_forward=1\n"
            "  nft add table inet lz\n"
            "  nft add chain inet lz input \"{ type filter hook input priority 0; }\"\n"
            "  nft add rule inet lz input tcp dport 3050 drop\n"
            "'\n");
        QProcess setup;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ROUTER"), QString::number(router_.processId()));
        env.insert(QStringLiteral("CLIENT"), QString::number(client_.processId()));
        setup.setProcessEnvironment(env);
        setup.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        if (!setup.waitForFinished(30000) || setup.exitCode() != 0)
            qFatal("network set-up failed: %s", setup.readAllStandardError().constData());
        // The server's side: listeners on the filtered port and on an open one.
        routerListeners_ = inNamespaceOf(router_.processId(), [] {
            std::vector<Fd> listeners;
            listeners.push_back(boundSocket(QHostAddress(QStringLiteral("10.201.0.1")), 3050, 16));
            listeners.push_back(boundSocket(QHostAddress(QStringLiteral("10.201.0.1")), 3051, 16));
            return listeners;
        });
        namespaces_ = true;
    }

private slots:
    void initTestCase()
    {
        // Linux queues one connection more than the backlog: with a backlog
        // of 0, the first attempt is queued and the next one's SYNs are
        // dropped. Filled in a bounded loop until an attempt goes unanswered.
        backlogged_ = boundSocket(QHostAddress::LocalHost, 0, 0);
        const quint16 port = portOf(backlogged_);
        bool full = false;
        for (int i = 0; i < 8 && !full; ++i) {
            Fd filler(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            sockaddr_in sin{};
            sin.sin_family = AF_INET;
            sin.sin_port = htons(port);
            sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(filler.get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
                QCOMPARE(errno, EINPROGRESS);
                pollfd wait{filler.get(), POLLOUT, 0};
                full = poll(&wait, 1, 500) == 0;
            }
            fillers_.push_back(std::move(filler));
        }
        QVERIFY2(full, "the listener's queue did not fill");
        setUpNamespaces();
    }

    void cleanupTestCase()
    {
        stopNamespace(client_);
        stopNamespace(router_);
    }

    void init()
    {
        if (QByteArray(QTest::currentTestFunction()).startsWith("ns_") && !namespaces_)
            QSKIP(qPrintable(namespaceSkip_));
    }

    void loopback_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<TcpOutcome>("outcome");
        QTest::addColumn<int>("error");
        QTest::newRow("IPv4, listening") << "127.0.0.1" << true << TcpOutcome::Connected << 0;
        QTest::newRow("IPv6, listening") << "::1" << true << TcpOutcome::Connected << 0;
        QTest::newRow("IPv4, bound but not listening") << "127.0.0.1" << false << TcpOutcome::Refused << ECONNREFUSED;
        QTest::newRow("IPv6, bound but not listening") << "::1" << false << TcpOutcome::Refused << ECONNREFUSED;
    }

    // The port is held by a bound socket throughout, so no one else can
    // listen on it while the probe runs.
    void loopback()
    {
        QFETCH(QString, address);
        QFETCH(bool, listening);
        const Fd target = boundSocket(QHostAddress(address), 0, listening ? 4 : -1);
        const TcpProbeResult r = probe(address, portOf(target));
        QTEST(r.outcome, "outcome");
        QTEST(r.systemError, "error");
        QCOMPARE(r.systemText, r.systemError != 0 ? Bibl::systemErrorText(r.systemError) : QString());
        QCOMPARE(r.address, QHostAddress(address));
        QCOMPARE(r.port, portOf(target));
    }

    // Dropped attempts: the bound decides, and the wait lasted that long.
    void noAnswerWithinTheBound()
    {
        const TcpProbeResult r = probe(QStringLiteral("127.0.0.1"), portOf(backlogged_), 1200ms);
        QCOMPARE(r.outcome, TcpOutcome::NoAnswer);
        QCOMPARE(r.systemError, 0);
        QVERIFY2(r.elapsed >= 1200ms, qPrintable(QString::number(r.elapsed.count())));
    }

    // Cancelled from another thread while it waits for a dropped attempt;
    // and a probe asked after the cancel does not start.
    void cancelFromAnotherThread()
    {
        diag::Cancellation cancel;
        TcpProbeResult waited;
        std::thread worker([&] {
            waited = diag::probeTcp(QHostAddress::LocalHost, portOf(backlogged_), 60s, cancel);
        });
        std::this_thread::sleep_for(300ms);
        cancel.cancel();
        worker.join();
        QCOMPARE(waited.outcome, TcpOutcome::Cancelled);
        // It had been waiting (the thread starts well within the 300 ms),
        // so the cancel ended a wait rather than stopping a start.
        QVERIFY2(waited.elapsed >= 100ms, qPrintable(QString::number(waited.elapsed.count())));

        const Fd listener = boundSocket(QHostAddress::LocalHost, 0, 4);
        const TcpProbeResult after = diag::probeTcp(QHostAddress::LocalHost, portOf(listener), 3s, cancel);
        QCOMPARE(after.outcome, TcpOutcome::Cancelled);
    }

    // Addresses in order until one connects, as the client tries them.
    void addressesInOrder()
    {
        const Fd closed = boundSocket(QHostAddress::LocalHost, 0, -1);
        const quint16 port = portOf(closed);
        const Fd open = boundSocket(QHostAddress::LocalHostIPv6, port, 4);
        const diag::Cancellation cancel;
        const QList<TcpProbeResult> both =
            diag::probeTcp({QHostAddress::LocalHost, QHostAddress::LocalHostIPv6}, port, 3s, cancel);
        QCOMPARE(both.size(), 2);
        QCOMPARE(both[0].outcome, TcpOutcome::Refused);
        QCOMPARE(both[1].outcome, TcpOutcome::Connected);
        const QList<TcpProbeResult> first =
            diag::probeTcp({QHostAddress::LocalHostIPv6, QHostAddress::LocalHost}, port, 3s, cancel);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].outcome, TcpOutcome::Connected);
    }

    void notAnAddress()
    {
        QVERIFY_THROWS_EXCEPTION(Bibl::Error, probe(QString(), 3050));
    }

    void ns_throughTheRouter_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<TcpOutcome>("outcome");
        QTest::addColumn<int>("error");
        QTest::newRow("open port") << "10.201.0.1" << 3051 << TcpOutcome::Connected << 0;
        QTest::newRow("nothing listens") << "10.201.0.1" << 3052 << TcpOutcome::Refused << ECONNREFUSED;
        QTest::newRow("listening, but a filter drops it") << "10.201.0.1" << 3050 << TcpOutcome::NoAnswer << 0;
        QTest::newRow("router answers unreachable") << "10.201.7.1" << 3050 << TcpOutcome::Unreachable
                                                    << EHOSTUNREACH;
        QTest::newRow("router has no route") << "10.201.9.1" << 3050 << TcpOutcome::Unreachable << ENETUNREACH;
        QTest::newRow("no route here") << "fd00:201:9::1" << 3050 << TcpOutcome::Unreachable << ENETUNREACH;
    }

    void ns_throughTheRouter()
    {
        QFETCH(QString, address);
        QFETCH(int, port);
        const TcpProbeResult r = inNamespaceOf(client_.processId(), [&] {
            return probe(address, static_cast<quint16>(port), 1500ms);
        });
        QTEST(r.outcome, "outcome");
        QTEST(r.systemError, "error");
        QCOMPARE(r.systemText, r.systemError != 0 ? Bibl::systemErrorText(r.systemError) : QString());
    }
};

LACZIB_TEST_MAIN(TestDiagTcp)
#include "tst_diag_tcp.moc"
