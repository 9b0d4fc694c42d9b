// The page "Ping" driven as a user drives it: type a host, press the button
// (or Enter), read the lines. Real ICMP, only to loopback or to test hosts in
// network namespaces made here. Cases that need their own network, resolver
// or user run this same program inside `unshare` (see runChild): the child
// drives the real window there and prints what it saw.
#include "support/TestSupport.h"
#include "support/Waits.h"

#include "core/net/Ping.h"
#include "core/common/Bibl.h"
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

// The memo's lines as the user sees them: an empty memo shows one empty line.
QStringList memoLines(const TfrmLaczIb& w)
{
    return w.DisplayMemo->toPlainText().split(QLatin1Char('\n'));
}

struct PingRun {
    QStringList linesAfterPress; // as they stood when the press returned
    bool enabledAfterPress = true;
    QStringList lines;           // when all was done
    QStringList errors;          // what the error reporter showed
    QStringList display;         // the component's diagnostic texts
    int lookupsFinished = 0;
    qint64 ms = -1;              // press to the outcome (the lookup's, else the echo's)
    qint64 stallMs = -1;         // the longest stretch the event loop stood still meanwhile
};

enum class Press { Click, Enter, ClickThenEnterThenClick };

// Types host into the box, presses as told, and waits (bounded) until the
// handler of the name lookup has run and "Ping" is enabled again (the echo's
// outcome is written); then a little longer, so that a second
// lookup, should one have started, would show.
PingRun pingFromWindow(TfrmLaczIb& w, const QString& host, Press press = Press::Click,
                       const std::function<void()>& afterPress = {})
{
    PingRun run;
    testing::DialogScript dialogs;
    const auto bound = w.Ping1->OnDnsLookupDone;
    w.Ping1->OnDnsLookupDone = [&](std::uint16_t error) {
        bound(error);
        ++run.lookupsFinished;
    };
    const auto boundDisplay = w.Ping1->OnDisplay;
    w.Ping1->OnDisplay = [&](const QString& text) {
        run.display << text;
        boundDisplay(text);
    };

    w.HostEdit->setText(host);
    testing::EventLoopWatchdog watchdog;
    QElapsedTimer timer;
    timer.start();
    if (press == Press::Enter) {
        w.HostEdit->setFocus();
        QTest::keyClick(w.HostEdit, Qt::Key_Return);
    } else {
        QTest::mouseClick(w.PingButton, Qt::LeftButton);
    }
    run.linesAfterPress = memoLines(w);
    run.enabledAfterPress = w.PingButton->isEnabled();
    if (press == Press::ClickThenEnterThenClick) {
        w.HostEdit->setFocus();
        QTest::keyClick(w.HostEdit, Qt::Key_Return);
        QTest::mouseClick(w.PingButton, Qt::LeftButton);
    }
    if (afterPress)
        afterPress();
    while ((run.lookupsFinished == 0 || !w.PingButton->isEnabled()) && timer.elapsed() < 20000)
        QTest::qWait(5);
    run.ms = timer.elapsed();
    run.stallMs = watchdog.maxGapMs();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300 || (QApplication::activeModalWidget() && settle.elapsed() < 5000))
        QTest::qWait(10);

    run.lines = memoLines(w);
    for (const testing::SeenBox& box : dialogs.seen(QStringLiteral("ErrorReporter")))
        run.errors << box.text;
    w.Ping1->OnDnsLookupDone = bound;
    w.Ping1->OnDisplay = boundDisplay;
    return run;
}

// ------------------------------------------------------------- child side

QString escaped(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

QString unescaped(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            ++i;
            out += text[i] == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// tst_ping --ping-child [--ttl N] host...: starts the tool as main() does,
// pings each host from the window and prints what it saw, one item a line.
int childMain(int argc, char** argv)
{
    int rc = 0;
    {
        Bibl::Startup startup(argc, argv);
        QTemporaryDir home;
        Bibl::Places places = Bibl::Places::ofThisProgram();
        places.userRoot = home.path();
        int ttl = 0;
        QStringList hosts;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--ttl") == 0 && i + 1 < argc)
                ttl = QByteArray(argv[++i]).toInt();
            else
                hosts << QString::fromLocal8Bit(argv[i]);
        }
        TfrmLaczIb w(places);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            rc = 2;
        if (ttl > 0)
            w.Ping1->options.ttl = ttl;
        QTextStream out(stdout);
        for (const QString& host : hosts) {
            const PingRun run = pingFromWindow(w, host);
            out << "PING\t" << escaped(host) << '\n' << "MS\t" << run.ms << '\n' << "STALL\t" << run.stallMs << '\n';
            for (const QString& l : run.lines)
                out << "LINE\t" << escaped(l) << '\n';
            for (const QString& e : run.errors)
                out << "ERROR\t" << escaped(e) << '\n';
            for (const QString& d : run.display)
                out << "DISPLAY\t" << escaped(d) << '\n';
            out << "ENABLED\t" << (w.PingButton->isEnabled() ? 1 : 0) << '\n';
            out.flush();
        }
    }
    return rc;
}

// ------------------------------------------------------------ parent side

struct ChildPing {
    QString host;
    qint64 ms = -1;
    qint64 stallMs = -1;
    QStringList lines;
    QStringList errors;
    QStringList display;
    bool enabled = false;
};

// The test network: this namespace (the client, 10.200.0.2 / fd00:200::2)
// and a router namespace (10.200.0.1 / fd00:200::1) joined by a veth pair.
// The router forwards; it has no route to 10.200.9.0/24 or fd00:200:9::/64,
// an "unreachable" route to 10.200.7.0/24, and a link of its own (a second
// veth pair, nobody behind it) holding 10.200.6.0/24 and fd00:200:6::/64. The router lives as long as its sleep,
// so nothing stays behind even when the test is killed.
const char* const kTestNetwork =
    "unshare -n sleep 60 &\n"
    "router=$!\n"
    "trap 'kill \"$router\" 2>/dev/null || true' EXIT\n"
    "i=0\n"
    "while [ \"$(readlink /proc/$router/ns/net)\" = \"$(readlink /proc/$$/ns/net)\" ]; do\n"
    "  i=$((i + 1)); [ \"$i\" -lt 500 ] || { echo \"router namespace did not appear\" >&2; exit 1; }\n"
    "  sleep 0.01\n"
    "done\n"
    "ip link add lz0 type veth peer name lz1 netns \"$router\"\n"
    "ip addr add 10.200.0.2/24 dev lz0\n"
    "ip -6 addr add fd00:200::2/64 dev lz0 nodad\n"
    "ip link set lz0 up\n"
    "nsenter -t \"$router\" -n sh -euc '\n"
    "  ip link set lo up\n"
    "  ip addr add 10.200.0.1/24 dev lz1\n"
    "  ip -6 addr add fd00:200::1/64 dev lz1 nodad\n"
    "  ip link set lz1 up\n"
    "  ip link add lzd type veth peer name lze\n"
    "  ip addr add 10.200.6.1/24 dev lzd\n"
    "  ip -6 addr add fd00:200:6::1/64 dev lzd nodad\n"
    "  ip link set lzd up\n"
    "  ip link set lze up\n"
    "  ip route add unreachable 10.200.7.0/24\n"
    "  sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1\n"
    "'\n"
    "ip route add default via 10.200.0.1\n"
    "ip -6 route add default via fd00:200::1\n";

// Another program's echo replies to 127.0.0.1: identifier 0 (never ours),
// sequence numbers 1 to 3, two every millisecond or so, for at most 8 s.
const char* const kForeignReplies =
    "python3 -c '\n"
    "import socket, struct, time\n"
    "s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)\n"
    "def checksum(b):\n"
    "    t = sum(struct.unpack(\"!%dH\" % (len(b) // 2), b))\n"
    "    while t >> 16: t = (t & 0xffff) + (t >> 16)\n"
    "    return ~t & 0xffff\n"
    "end = time.monotonic() + 8\n"
    "while time.monotonic() < end:\n"
    "    for seq in (1, 2, 3):\n"
    "        p = struct.pack(\"!BBHHH\", 0, 0, 0, 0, seq) + b\"x\" * 100\n"
    "        p = p[:2] + struct.pack(\"!H\", checksum(p)) + p[4:]\n"
    "        s.sendto(p, (\"127.0.0.1\", 0))\n"
    "    time.sleep(0.001)\n"
    "' &\n"
    "foreign=$!\n"
    "trap 'kill \"$foreign\" 2>/dev/null || true' EXIT\n";

} // namespace

class TestPing : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work_;      // resolver files, and a copy of this program
    QString childForNobody_;  // that copy, where any user may run it
    bool namespaces_ = false;

    // Runs this program as a child in a fresh network and mount namespace
    // with loopback up, the resolver files of work_ and the given
    // ping_group_range, after the extra setup; as "nobody" when asked.
    QList<ChildPing> runChild(const QStringList& childArgs, const QString& pingGroupRange, bool asNobody,
                              const QString& extraSetup = QString())
    {
        QList<ChildPing> pings;
        const QString script =
            QStringLiteral("set -eu\n"
                           "mount --bind \"$W/hosts\" /etc/hosts\n"
                           "mount --bind \"$W/resolv.conf\" /etc/resolv.conf\n"
                           "mount --bind \"$W/nsswitch.conf\" /etc/nsswitch.conf\n"
                           "ip link set lo up\n"
                           "sysctl -qw net.ipv4.ping_group_range=\"$RANGE\"\n")
            + extraSetup
            + QStringLiteral("\nset +e\n"
                             "if [ -n \"$AS_NOBODY\" ]; then\n"
                             "  setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp \"$CHILD\" "
                             "--ping-child \"$@\"\n"
                             "else\n"
                             "  \"$CHILD\" --ping-child \"$@\"\n"
                             "fi\n");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("W"), work_.path());
        env.insert(QStringLiteral("RANGE"), pingGroupRange);
        env.insert(QStringLiteral("AS_NOBODY"), asNobody ? QStringLiteral("1") : QString());
        env.insert(QStringLiteral("CHILD"), asNobody ? childForNobody_ : QCoreApplication::applicationFilePath());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C")); // the system's error texts in English
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("unshare"),
                QStringList{QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("--"), QStringLiteral("sh"),
                            QStringLiteral("-c"), script, QStringLiteral("sh")}
                    + childArgs);
        if (!p.waitForFinished(90000)) {
            p.kill();
            p.waitForFinished(5000);
            qWarning("child did not finish in time");
            return pings;
        }
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        if (p.exitCode() != 0 || p.exitStatus() != QProcess::NormalExit)
            qWarning("child failed (%d): %s", p.exitCode(), qPrintable(err));
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            if (tab < 0)
                continue;
            const QString key = line.left(tab);
            const QString value = unescaped(line.mid(tab + 1));
            if (key == QLatin1String("PING")) {
                pings.append(ChildPing{});
                pings.last().host = value;
            } else if (pings.isEmpty()) {
                continue;
            } else if (key == QLatin1String("MS")) {
                pings.last().ms = value.toLongLong();
            } else if (key == QLatin1String("STALL")) {
                pings.last().stallMs = value.toLongLong();
            } else if (key == QLatin1String("LINE")) {
                pings.last().lines << value;
            } else if (key == QLatin1String("ERROR")) {
                pings.last().errors << value;
            } else if (key == QLatin1String("DISPLAY")) {
                pings.last().display << value;
            } else if (key == QLatin1String("ENABLED")) {
                pings.last().enabled = value == QLatin1String("1");
            }
        }
        return pings;
    }

    static void writeFile(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(text), text.size());
    }

    static QStringList linesOfEcho(const QString& host, const QString& address)
    {
        return {QString(), QStringLiteral("Badanie '%1'").arg(host), QStringLiteral("Host '%1' jest %2").arg(host, address),
                QStringLiteral("Wysyłanie 56 bajtów do %1 (%1)").arg(address)};
    }

    static void verifyReply(const QStringList& lines, const QString& host, const QString& address)
    {
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.mid(0, 4), linesOfEcho(host, address));
        const QRegularExpression reply(QStringLiteral("^Odebrano 56 bajtów z %1 w (\\d+) msekund$")
                                           .arg(QRegularExpression::escape(address)));
        const QRegularExpressionMatch m = reply.match(lines[4]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[4]));
        QVERIFY(m.captured(1).toInt() < 1000);
    }

    static void verifyFailure(const QStringList& lines, const QString& host, const QString& address,
                              const QString& text, int status)
    {
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.mid(0, 4), linesOfEcho(host, address));
        QCOMPARE(lines[4], QStringLiteral("Nie można wysłąc ping  do hosta (%1) : %2. Status = %3")
                               .arg(address, text)
                               .arg(status));
    }

    // The two kinds of ICMP socket, each on its own: root with datagram
    // sockets refused takes the raw one; nobody with the group range opened
    // takes the datagram one.
    static void addSocketKinds()
    {
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<QString>("range");
        QTest::newRow("raw socket") << false << "1 0";
        QTest::newRow("datagram socket") << true << "0 2147483647";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work_.isValid());
        writeFile(work_.filePath(QStringLiteral("hosts")),
                  "127.0.0.1 localhost\n127.0.0.1 v4only.test\n::1 v6only.test\n");
        // Nothing listens on port 53 in a fresh namespace: every query is
        // refused at once.
        writeFile(work_.filePath(QStringLiteral("resolv.conf")),
                  "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
        writeFile(work_.filePath(QStringLiteral("nsswitch.conf")), "hosts: files dns\n");
        // The unprivileged runs need a copy of this program that "nobody"
        // can reach, whatever the build folder's permissions.
        childForNobody_ = work_.filePath(QStringLiteral("tst_ping"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), childForNobody_));
        const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                              | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(childForNobody_, everyone));
        QVERIFY(QFile::setPermissions(work_.path(), everyone));

        namespaces_ = ::geteuid() == 0 && QProcess::execute(QStringLiteral("unshare"),
                                                            {QStringLiteral("-n"), QStringLiteral("-m"),
                                                             QStringLiteral("true")}) == 0;
    }

    void init()
    {
        if (QByteArray(QTest::currentTestFunction()).startsWith("ns_") && !namespaces_)
            QSKIP("needs root and network namespaces (unshare -n -m)");
    }

    void loopback_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("enter");
        QTest::newRow("localhost") << "localhost" << "127.0.0.1" << false;
        QTest::newRow("127.0.0.1, Enter in the box") << "127.0.0.1" << "127.0.0.1" << true;
        QTest::newRow("::1") << "::1" << "::1" << false;
    }

    // The five lines of a successful ping. A name is looked up in the
    // background (the button waits disabled); a numeric address resolves
    // inside the press. An IPv6 reply reports its real size.
    void loopback()
    {
        QFETCH(QString, host);
        QFETCH(QString, address);
        QFETCH(bool, enter);
        TfrmLaczIb w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(memoLines(w), QStringList{QString()});

        const PingRun run = pingFromWindow(w, host, enter ? Press::Enter : Press::Click);
        verifyReply(run.lines, host, address);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join(QLatin1Char('\n'))));
        QCOMPARE(run.lookupsFinished, 1);
        QVERIFY(w.PingButton->isEnabled());
        if (host == address) {
            // Resolved inside the press, the echo sent: its outcome comes
            // later, and until then "Ping" waits disabled.
            QCOMPARE(run.linesAfterPress, run.lines.mid(0, 4));
            QVERIFY(!run.enabledAfterPress);
        } else {
            QCOMPARE(run.linesAfterPress, (QStringList{QString(), QStringLiteral("Badanie '%1'").arg(host)}));
            QVERIFY(!run.enabledAfterPress);
        }
    }

    // Nothing to look up: the lookup's line, the error through the
    // reporter, and the button usable again.
    void emptyHostBox()
    {
        TfrmLaczIb w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const PingRun run = pingFromWindow(w, QString());
        QCOMPARE(run.lines, (QStringList{QString(), QStringLiteral("Badanie ''"), QStringLiteral("Nieznany host ''")}));
        QCOMPARE(run.errors, QStringList{QStringLiteral("DNS lookup: invalid host name.")});
        QCOMPARE(run.lookupsFinished, 1);
        QVERIFY(w.PingButton->isEnabled());
    }

    // A second and third press while the lookup runs start nothing; an
    // edit made meanwhile shows in the lines written at completion.
    void pressesDuringLookup()
    {
        TfrmLaczIb w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const PingRun run = pingFromWindow(w, QStringLiteral("localhost"), Press::ClickThenEnterThenClick,
                                           [&] { w.HostEdit->setText(QStringLiteral("inna nazwa")); });
        QVERIFY(!run.enabledAfterPress);
        QCOMPARE(run.lookupsFinished, 1);
        QCOMPARE(run.lines.size(), 5);
        QCOMPARE(run.lines[1], QStringLiteral("Badanie 'localhost'"));
        QCOMPARE(run.lines[2], QStringLiteral("Host 'inna nazwa' jest 127.0.0.1"));
        QVERIFY2(run.lines[4].startsWith(QStringLiteral("Odebrano 56 bajtów z 127.0.0.1 w ")), qPrintable(run.lines[4]));
        QVERIFY(w.PingButton->isEnabled());
    }

    void errorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "No error";
        QTest::newRow("11010") << 11010 << "Request timed out";
        QTest::newRow("11018") << 11018 << "Bad Destination";
        QTest::newRow("11020") << 11020 << "Spec MTU change";
        QTest::newRow("11031") << 11031 << "Recognfig security filter";
        QTest::newRow("11255") << 11255 << "Pending";
        // Codes between the statuses are none: the system's text.
        QTest::newRow("11035") << 11035 << "Unknown error 11035";
        QTest::newRow("11049") << 11049 << "Unknown error 11049";
    }

    // The failure line's texts are the system's own, word for word.
    void errorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(TPing::errorText(code), text);
    }

    // Names from a resolver under the test's control: the family of an
    // earlier IPv6 ping does not stick to the next name; a name with only an
    // IPv6 address gets it; an unknown name is answered at once.
    void ns_resolver()
    {
        const QList<ChildPing> pings =
            runChild({QStringLiteral("::1"), QStringLiteral("v4only.test"), QStringLiteral("v6only.test"),
                      QStringLiteral("nosuchhost.test")},
                     QStringLiteral("1 0"), false);
        QCOMPARE(pings.size(), 4);
        verifyReply(pings[0].lines, QStringLiteral("::1"), QStringLiteral("::1"));
        verifyReply(pings[1].lines, QStringLiteral("v4only.test"), QStringLiteral("127.0.0.1"));
        verifyReply(pings[2].lines, QStringLiteral("v6only.test"), QStringLiteral("::1"));
        QCOMPARE(pings[3].lines, (QStringList{QString(), QStringLiteral("Badanie 'nosuchhost.test'"),
                                              QStringLiteral("Nieznany host 'nosuchhost.test'")}));
        QVERIFY2(pings[3].ms < 2000, qPrintable(QString::number(pings[3].ms)));
        for (const ChildPing& p : pings) {
            QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(QLatin1Char('\n'))));
            QVERIFY(p.enabled);
        }
    }

    void ns_socketKinds_data()
    {
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("socket"); // the diagnostic text's start; empty: none can be had
        QTest::newRow("datagram socket, unprivileged user") << true << "0 2147483647" << "datagram socket";
        QTest::newRow("raw socket, datagram refused") << false << "1 0" << "raw ";
        QTest::newRow("neither socket") << true << "1 0" << "";
    }

    // Each way to an ICMP socket on its own, for IPv4 and IPv6; and the
    // reason, through the reporter, when the system allows neither.
    void ns_socketKinds()
    {
        QFETCH(bool, asNobody);
        QFETCH(QString, range);
        QFETCH(QString, socket);
        const QList<ChildPing> pings = runChild({QStringLiteral("127.0.0.1"), QStringLiteral("::1")}, range, asNobody);
        QCOMPARE(pings.size(), 2);
        for (const ChildPing& p : pings) {
            if (socket.isEmpty()) {
                QCOMPARE(p.lines, (QStringList{QString(), QStringLiteral("Badanie '%1'").arg(p.host),
                                               QStringLiteral("Host '%1' jest %1").arg(p.host)}));
                QCOMPARE(p.errors.size(), 1);
                QVERIFY2(p.errors[0].contains(QLatin1String("ping_group_range"))
                             && p.errors[0].contains(QLatin1String("CAP_NET_RAW"))
                             && p.errors[0].contains(QLatin1String("Permission denied"))
                             && p.errors[0].contains(QLatin1String("Operation not permitted")),
                         qPrintable(p.errors[0]));
            } else {
                verifyReply(p.lines, p.host, p.host);
                QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(QLatin1Char('\n'))));
                QCOMPARE(p.display.size(), 1);
                QVERIFY2(p.display[0].contains(socket), qPrintable(p.display[0]));
            }
            QVERIFY(p.enabled);
        }
    }

    void ns_hostIgnoringEchoes_data() { addSocketKinds(); }

    // No answer: the failure line after the full time-out, not before and
    // not much after; meanwhile echo replies of another program (another
    // identifier, our sequence numbers, 100 data bytes) keep arriving from
    // the same address, and none of them may pass for ours.
    void ns_hostIgnoringEchoes()
    {
        QFETCH(bool, asNobody);
        QFETCH(QString, range);
        const QList<ChildPing> pings = runChild({QStringLiteral("127.0.0.1")}, range, asNobody,
                                                QStringLiteral("sysctl -qw net.ipv4.icmp_echo_ignore_all=1\n")
                                                    + QString::fromLatin1(kForeignReplies));
        QCOMPARE(pings.size(), 1);
        verifyFailure(pings[0].lines, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("Request timed out"), 11010);
        QVERIFY2(pings[0].ms >= 3990 && pings[0].ms < 6000, qPrintable(QString::number(pings[0].ms)));
        QVERIFY(pings[0].errors.isEmpty());
        // The window's loop turned all through the echo's wait.
        QVERIFY2(pings[0].stallMs >= 0 && pings[0].stallMs < 100, qPrintable(QString::number(pings[0].stallMs)));
        QVERIFY(pings[0].enabled);
    }

    void ns_unreachable_data() { addSocketKinds(); }

    // A router's ICMP errors about our echo, IPv4 and IPv6, each mapped to
    // its status. The time to live is 1 here so that the router's own
    // "time exceeded" can be seen too.
    void ns_unreachable()
    {
        QFETCH(bool, asNobody);
        QFETCH(QString, range);
        struct Case {
            QString host;
            QString text;
            int status;
        };
        const QList<Case> cases{
            {QStringLiteral("10.200.9.1"), QStringLiteral("Destination network unreachable"), 11002},
            {QStringLiteral("10.200.7.1"), QStringLiteral("Destination host unreachable"), 11003},
            {QStringLiteral("10.200.6.2"), QStringLiteral("TTL expired in transit"), 11013},
            {QStringLiteral("fd00:200:9::1"), QStringLiteral("Destination network unreachable"), 11002},
            {QStringLiteral("fd00:200:6::2"), QStringLiteral("TTL expired in transit"), 11013},
        };
        QStringList args{QStringLiteral("--ttl"), QStringLiteral("1")};
        for (const Case& c : cases)
            args << c.host;
        const QList<ChildPing> pings = runChild(args, range, asNobody, QString::fromLatin1(kTestNetwork));
        QCOMPARE(pings.size(), cases.size());
        for (qsizetype i = 0; i < cases.size(); ++i) {
            verifyFailure(pings[i].lines, cases[i].host, cases[i].host, cases[i].text, cases[i].status);
            QVERIFY2(pings[i].ms < 3000, qPrintable(QString::number(pings[i].ms)));
        }
    }

    void ns_broadcast_data() { addSocketKinds(); }

    // A broadcast address is no host to ping: the system refuses to send
    // there, and that is the failure line, with its cause, not an error box.
    void ns_broadcast()
    {
        QFETCH(bool, asNobody);
        QFETCH(QString, range);
        const QStringList hosts{QStringLiteral("127.255.255.255"), QStringLiteral("255.255.255.255"),
                                QStringLiteral("10.200.0.255")};
        const QList<ChildPing> pings = runChild(hosts, range, asNobody, QString::fromLatin1(kTestNetwork));
        QCOMPARE(pings.size(), hosts.size());
        for (const ChildPing& p : pings) {
            verifyFailure(p.lines, p.host, p.host, QStringLiteral("Bad Destination"), 11018);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(QLatin1Char('\n'))));
            QVERIFY(p.enabled);
        }
    }
};

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--ping-child") == 0)
        return childMain(argc, argv);
    TestPing test;
    return testing::runTests(test, argc, argv);
}

#include "tst_ping.moc"
