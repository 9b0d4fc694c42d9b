// Ending the tool from outside: SIGTERM, SIGINT and SIGHUP close the window
// as its close box does, before and after the client library is loaded,
// with a box waiting for an answer, and with a name lookup still waiting for
// the resolver. Each case is a real process: the program itself, or this
// test program in its child role, which starts the tool as main() does,
// does one thing, says "READY" and runs the event loop; "CLOSED" comes after
// the window and the start-up state are gone.
#include "support/TestSupport.h"
#include "support/Waits.h"

#include "core/common/Bibl.h"
#include "core/common/Worker.h"
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <memory>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The wait for a process to end after the signal: generous for a loaded
// machine, far below the resolver's 30 s and the minutes seen without the
// watcher.
constexpr int kEndWithinMs = 5000;

void say(const char* line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

// tst_termination --child connected|querying|fetching|connecting|box|lookup
int childMain(int argc, char** argv)
{
    const QByteArray role = argv[2];
    int rc = 0;
    {
        Bibl::Startup startup(argc, argv);
        QTemporaryDir settings;
        Bibl::Places places = Bibl::Places::ofThisProgram();
        places.connectionSettingsPath = settings.filePath(QStringLiteral("polaczenie.ini"));
        {
            TfrmLaczIb w(places);
            w.show();
            if (!QTest::qWaitForWindowExposed(&w))
                return 2;
            if (role == "connected" || role == "querying" || role == "fetching") {
                const testing::TestServer server = testing::TestServer::fromEnvironment();
                testing::writeConnectionSettings(settings.path(), QStringLiteral("SYSDBA"), server.password);
                {
                    testing::DialogScript answers;
                    w.fned->setText(server.tcpPath(server.dialect3()));
                    QTest::mouseClick(w.Button3, Qt::LeftButton);
                    if (!testing::waitForOutcome(w))
                        return 5;
                    w.PageControl2->setCurrentWidget(w.TabSheet1);
                    if (role == "fetching")
                        w.queryMem->setPlainText(QStringLiteral(
                            "select a.rdb$relation_name, b.rdb$relation_name, c.rdb$relation_id "
                            "from rdb$relations a, rdb$relations b, rdb$relations c"));
                    QTest::mouseClick(w.ZapytajBtn, Qt::LeftButton);
                    if (!testing::waitForOutcome(w))
                        return 5;
                    if (!answers.seen(QStringLiteral("ErrorReporter")).empty())
                        return 3;
                }
                // The client's threads run and a query holds the transaction.
                if (!w.baza.Connected() || !w.IBQuery.Active())
                    return 4;
                if (role == "querying") {
                    // A statement that would run for hours.
                    w.queryMem->setPlainText(
                        QStringLiteral("select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d"));
                    QTest::mouseClick(w.ZapytajBtn, Qt::LeftButton);
                } else if (role == "fetching") {
                    // The server stops answering (the test lets it go on
                    // afterwards) while the grid reads further rows.
                    ::kill(static_cast<pid_t>(server.pid()), SIGSTOP);
                    QScrollBar* bar = w.DBGrid1->verticalScrollBar();
                    for (int i = 0; i < 100 && !w.Waiting(); ++i) {
                        bar->setValue(bar->maximum());
                        QTest::qWait(20);
                    }
                }
                if (role != "connected" && !w.Waiting())
                    return 8;
                say("READY");
            } else if (role == "connecting") {
                // A connect to a port that never answers, with the shipped
                // time-out: the client would hold it for 15 s or more.
                testing::writeConnectionSettings(settings.path(), QStringLiteral("SYSDBA"), QStringLiteral("x"));
                w.fned->setText(QStringLiteral("127.0.0.1/%1:/brak/baza.fb").arg(qEnvironmentVariable("LACZIB_WAIT_PORT")));
                QTest::mouseClick(w.Button3, Qt::LeftButton);
                if (!w.Waiting())
                    return 7;
                say("READY");
            } else if (role == "box") {
                // "Zapytaj" without a connection: its notice waits for OK,
                // inside the event loop that app.exec() runs below.
                w.PageControl2->setCurrentWidget(w.TabSheet1);
                QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(w.ZapytajBtn, Qt::LeftButton); });
                auto* poll = new QTimer(&w);
                QObject::connect(poll, &QTimer::timeout, poll, [poll] {
                    if (QApplication::activeModalWidget()) {
                        poll->stop();
                        say("READY");
                    }
                });
                poll->start(10);
            } else if (role == "lookup") {
                w.HostEdit->setText(QStringLiteral("wolny.test"));
                QTest::mouseClick(w.PingButton, Qt::LeftButton);
                if (w.PingButton->isEnabled()) // the lookup has not started, or ended at once
                    return 6;
                say("READY");
            }
            rc = startup.application().exec();
        }
    }
    say("CLOSED");
    return rc;
}

// True when the process blocks sig in its main thread.
bool blocks(qint64 pid, int sig)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigBlk:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1U;
    return false;
}

struct Ending {
    bool ready = false;    // the child said READY, or the program blocked the signal
    bool finished = false; // ended within kEndWithinMs of the signal
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString out;
    QString err;
};

// Starts the process, waits (bounded) until it is ready, sends sig and waits
// (bounded) for its end; a process still alive then is killed. The program
// says nothing: it counts as ready once it blocks the signal, and gets the
// signal after 10 s in any case.
Ending endWithSignal(const QString& program, const QStringList& args, int sig, bool saysReady,
                     const QProcessEnvironment& env)
{
    Ending e;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return e;
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (t.elapsed() < (saysReady ? 60000 : 10000) && p.state() == QProcess::Running) {
        if (saysReady ? out.contains("READY\n") : blocks(p.processId(), sig))
            break;
        p.waitForReadyRead(20);
        out += p.readAllStandardOutput();
    }
    e.ready = saysReady ? out.contains("READY\n") : blocks(p.processId(), sig);
    if ((e.ready || !saysReady) && p.state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(p.processId()), sig);
        e.finished = p.waitForFinished(kEndWithinMs);
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(10000);
    }
    e.status = p.exitStatus();
    e.code = p.exitCode();
    e.out = QString::fromUtf8(out + p.readAllStandardOutput());
    e.err = QString::fromLocal8Bit(p.readAllStandardError());
    return e;
}

} // namespace

class TestTermination : public QObject {
    Q_OBJECT

    QTemporaryDir home_; // the per-user folder of every child

    QProcessEnvironment environment(const QString& home = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.isEmpty() ? home_.path() : home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    static void verifyClosed(const Ending& e, bool child)
    {
        if (child)
            QVERIFY2(e.ready, qPrintable(e.out + e.err));
        QVERIFY2(e.finished, "still running after the signal");
        QCOMPARE(e.status, QProcess::NormalExit);
        QCOMPARE(e.code, 0);
        if (child)
            QVERIFY2(e.out.endsWith(QLatin1String("CLOSED\n")), qPrintable(e.out));
    }

    static void addSignals()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int{SIGTERM};
        QTest::newRow("SIGINT") << int{SIGINT};
        QTest::newRow("SIGHUP") << int{SIGHUP};
    }

private slots:
    void initTestCase() { QVERIFY(home_.isValid()); }

    void program_data() { addSignals(); }

    // The program as installed, before any connect: the window closes and
    // the process ends normally.
    void program()
    {
        QFETCH(int, sig);
        verifyClosed(endWithSignal(QStringLiteral(LACZIB_PROGRAM), {}, sig, false, environment()), false);
    }

    // A box of the window's creation handler is up (here: the settings file
    // is a folder) before the window is shown: the box goes, and the window
    // closes as soon as it shows.
    void programStartupBox()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("TALVEN KD/Merido/merido.ini"))));
        verifyClosed(endWithSignal(QStringLiteral(LACZIB_PROGRAM), {}, SIGTERM, false, environment(home.path())),
                     false);
    }

    void connected_data() { addSignals(); }

    // Connected, with a query open: the client library and its threads are
    // loaded, and it has a SIGTERM handler of its own. The connection goes
    // with the window.
    void connected()
    {
        QFETCH(int, sig);
        const testing::TestServer server = testing::TestServer::fromEnvironment();
        if (!server.available())
            QSKIP("run through ./test.sh: the throwaway server is not running");
        verifyClosed(endWithSignal(QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--child"), QStringLiteral("connected")}, sig, true,
                                   environment()),
                     true);
        QTRY_COMPARE_WITH_TIMEOUT(server.attachments(server.dialect3()), 0, 10000);
    }

    void statementWaiting_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("statement running on the server") << "querying";
        QTest::newRow("server stopped during a fetch") << "fetching";
    }

    // The window closes while "Zapytaj" or the grid waits: the process ends
    // at once. A server that answers is asked to stop the statement and
    // loses the attachment; a stopped one, once it runs again.
    void statementWaiting()
    {
        QFETCH(QString, role);
        const testing::TestServer server = testing::TestServer::fromEnvironment();
        if (!server.available())
            QSKIP("run through ./test.sh: the throwaway server is not running");
        {
            const auto resume = qScopeGuard([&] { ::kill(static_cast<pid_t>(server.pid()), SIGCONT); });
            verifyClosed(endWithSignal(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), role},
                                       SIGTERM, true, environment()),
                         true);
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.attachments(server.dialect3()), 0, 30000);
    }

    void connecting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("server that never answers") << "silent";
        QTest::newRow("connection never answered") << "unanswered";
    }

    // A connect still waiting for its server: the window closes and the
    // process ends without waiting for the client (which would hold on for
    // the whole connect time-out, or the TCP connect's minute and more).
    void connecting()
    {
        QFETCH(QString, kind);
        std::unique_ptr<testing::SilentServer> silent;
        std::unique_ptr<testing::UnansweredPort> unanswered;
        quint16 port = 0;
        if (kind == QLatin1String("silent")) {
            silent = std::make_unique<testing::SilentServer>();
            port = silent->port();
        } else {
            unanswered = std::make_unique<testing::UnansweredPort>();
            port = unanswered->port();
        }
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("LACZIB_WAIT_PORT"), QString::number(port));
        verifyClosed(endWithSignal(QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--child"), QStringLiteral("connecting")}, SIGTERM, true, env),
                     true);
    }

    // A notice waiting for OK does not keep the window open.
    void boxOpen()
    {
        verifyClosed(endWithSignal(QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--child"), QStringLiteral("box")}, SIGTERM, true, environment()),
                     true);
    }

    // A name lookup waiting for a resolver that never answers (30 s): the
    // window closes and the process ends without waiting for it. Runs in its
    // own network and mount namespace, whose resolver is a socket on
    // loopback that reads nothing (it lives at most 60 s).
    void lookupPending()
    {
        if (::geteuid() != 0
            || QProcess::execute(QStringLiteral("unshare"),
                                 {QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("true")})
                   != 0)
            QSKIP("needs root and network namespaces (unshare -n -m)");
        QTemporaryDir work;
        QVERIFY(work.isValid());
        testing::WriteBytes(work.filePath(QStringLiteral("resolv.conf")),
                            "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
        testing::WriteBytes(work.filePath(QStringLiteral("nsswitch.conf")), "hosts: dns\n");
        const QString script = QStringLiteral("set -eu\n"
                                              "ip link set lo up\n"
                                              "python3 -c 'import socket, time\n"
                                              "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                              "s.bind((\"127.0.0.1\", 53))\n"
                                              "time.sleep(60)' &\n"
                                              "i=0\n"
                                              "until grep -q ':0035 ' /proc/net/udp; do\n"
                                              "  i=$((i + 1)); [ \"$i\" -lt 500 ] || exit 1\n"
                                              "  sleep 0.01\n"
                                              "done\n"
                                              "mount --bind \"$W/resolv.conf\" /etc/resolv.conf\n"
                                              "mount --bind \"$W/nsswitch.conf\" /etc/nsswitch.conf\n"
                                              "exec \"$CHILD\" --child lookup\n");
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("W"), work.path());
        env.insert(QStringLiteral("CHILD"), QCoreApplication::applicationFilePath());
        verifyClosed(endWithSignal(QStringLiteral("unshare"),
                                   {QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("--"),
                                    QStringLiteral("sh"), QStringLiteral("-c"), script},
                                   SIGTERM, true, env),
                     true);
    }
};

int main(int argc, char** argv)
{
    // As the program's own main(): a connect let go of may still be blocked
    // in the client.
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return Bibl::EndProcess(childMain(argc, argv));
    TestTermination test;
    return testing::runTests(test, argc, argv);
}

#include "tst_termination.moc"
