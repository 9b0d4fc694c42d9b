// The window's waits on the network, driven through the real window: the
// event loop keeps turning while a connect waits, the connect ends by its
// limit with a text that names the server, and "Przerwij" ends it at once.
#include "support/TestSupport.h"
#include "support/Waits.h"

#include "core/common/Worker.h"
#include "gui/window/laczib_u.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/types.h>

using testing::DialogScript;
using testing::EventLoopWatchdog;

namespace {

// A port that leaves a connect waiting, of the kind a row names.
struct Unanswering {
    std::unique_ptr<testing::SilentServer> silent;
    std::unique_ptr<testing::UnansweredPort> unanswered;
    explicit Unanswering(const QString& kind)
    {
        if (kind == QLatin1String("silent"))
            silent = std::make_unique<testing::SilentServer>();
        else
            unanswered = std::make_unique<testing::UnansweredPort>();
    }
    quint16 port() const { return silent ? silent->port() : unanswered->port(); }
};

// The wait's dialog with its "Przerwij", once it shows (at most ten seconds).
QPushButton* interruptButton(TfrmLaczIb& w)
{
    QPushButton* button = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            auto* dialog = w.findChild<QProgressDialog*>(QStringLiteral("WaitDialog"));
            if (dialog && dialog->isVisible())
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    if (b->text() == QStringLiteral("Przerwij"))
                        button = b;
            return button != nullptr;
        },
        10000);
    return button;
}

} // namespace

class TestWindowWaits : public QObject {
    Q_OBJECT

    QTemporaryDir settingsDir;
    Bibl::Places places = Bibl::Places::ofThisProgram();
    static constexpr int kTimeout = 1;

private slots:
    void initTestCase()
    {
        QVERIFY(settingsDir.isValid());
        places.connectionSettingsPath = testing::writeConnectionSettings(settingsDir.path(), "SYSDBA", "x");
        testing::WriteBytes(places.connectionSettingsPath,
                            testing::FileBytes(places.connectionSettingsPath)
                                + QByteArray("connect_timeout=") + QByteArray::number(kTimeout) + "\n");
    }

    void connectEndsByItsLimit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("server that never answers") << "silent";
        QTest::newRow("connection never answered") << "unanswered";
    }

    // Whichever gives up first, the client's time-out or the tool's own
    // limit, the user is told which server did not answer and how long the
    // tool waited; meanwhile the window's loop runs.
    void connectEndsByItsLimit()
    {
        QFETCH(QString, kind);
        Unanswering target(kind);
        TfrmLaczIb w(places);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.fned->setText(QStringLiteral("127.0.0.1/%1:/brak/baza.fb").arg(target.port()));
        DialogScript script;
        EventLoopWatchdog watchdog;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        QVERIFY(w.Waiting());
        QVERIFY(!w.Button3->isEnabled());
        QVERIFY(testing::waitForOutcome(w, 30000));
        const qint64 took = clock.elapsed();
        QVERIFY2(watchdog.stayedUnder(100), qPrintable(watchdog.describe()));
        QVERIFY2(took >= kTimeout * 1000 && took < (kTimeout + TfrmLaczIb::kConnectMarginSeconds + 2) * 1000,
                 qPrintable(QString::number(took)));
        const auto errors = script.seen(QStringLiteral("ErrorReporter"));
        QCOMPARE(errors.size(), size_t(1));
        const QString said = QStringLiteral("Serwer 127.0.0.1 (port %1) nie odpowiedział w ciągu %2 s.")
                                 .arg(target.port())
                                 .arg(kTimeout);
        QVERIFY2(errors[0].text.startsWith(said), qPrintable(errors[0].text));
        QVERIFY(script.seen(QStringLiteral("Notice")).empty());
        QVERIFY(!w.baza.Connected());
        QVERIFY(w.Button3->isEnabled());
        QVERIFY(!w.Button4->isEnabled());
        QVERIFY(!w.InfoBtn->isEnabled());
    }

    void interruptEndsTheConnect_data() { connectEndsByItsLimit_data(); }

    // "Przerwij" ends the wait at once, with nothing to report: the user
    // asked for it. What the abandoned attempt brings later is never shown.
    void interruptEndsTheConnect()
    {
        QFETCH(QString, kind);
        Unanswering target(kind);
        TfrmLaczIb w(places);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.fned->setText(QStringLiteral("127.0.0.1/%1:/brak/baza.fb").arg(target.port()));
        DialogScript script;
        EventLoopWatchdog watchdog;
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        QPushButton* interrupt = interruptButton(w);
        QVERIFY(interrupt);
        QVERIFY2(interrupt->window()->findChild<QLabel*>()->text().startsWith(
                     QStringLiteral("Łączenie z serwerem 127.0.0.1… ")),
                 qPrintable(interrupt->window()->findChild<QLabel*>()->text()));
        QTest::mouseClick(interrupt, Qt::LeftButton);
        QVERIFY(!w.Waiting());
        QVERIFY(w.Button3->isEnabled());
        QVERIFY(!w.Button4->isEnabled());
        // Past the client's own time-out: its failure stays unseen.
        QTest::qWait((kTimeout + 1) * 1000);
        QVERIFY2(watchdog.stayedUnder(100), qPrintable(watchdog.describe()));
        QVERIFY2(script.seen().empty(), script.seen().empty() ? "" : qPrintable(script.seen().front().text));
        QVERIFY(!w.baza.Connected());
    }

    // The throwaway server's process, to stop and resume it; 0 when unknown.
    static pid_t serverPid()
    {
        QFile pidFile(qEnvironmentVariable("FB_TEST_DIR") + QStringLiteral("/server.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return 0;
        return static_cast<pid_t>(pidFile.readAll().trimmed().toLongLong());
    }

    static int attachmentsOn(const testing::TestServer& server)
    {
        return server
            .isql(server.dialect3(), "set heading off; select count(*) from mon$attachments "
                                     "where mon$system_flag = 0 and mon$attachment_id <> current_connection;\n")
            .trimmed()
            .toInt();
    }

    void interruptWithServerStopped_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("Info") << "InfoBtn";
        QTest::newRow("Rozłącz") << "Button4";
    }

    // Connected, then the server stops answering while "Info" or "Rozłącz"
    // waits: "Przerwij" ends the wait and the connection counts as lost;
    // once the server runs again the forgotten attachment is detached on
    // the worker's thread, and "Połącz" works.
    void interruptWithServerStopped()
    {
        QFETCH(QString, command);
        const testing::TestServer server = testing::TestServer::fromEnvironment();
        if (!server.available())
            QSKIP("run through ./test.sh: the throwaway server is not running");
        const pid_t pid = serverPid();
        QVERIFY(pid > 0);
        Bibl::Places good = places;
        QTemporaryDir dir;
        good.connectionSettingsPath = testing::writeConnectionSettings(dir.path(), "SYSDBA", server.password);
        TfrmLaczIb w(good);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.fned->setText(server.tcpPath(server.dialect3()));
        DialogScript script;
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        QVERIFY(testing::waitForOutcome(w));
        QVERIFY(w.baza.Connected());
        QCOMPARE(attachmentsOn(server), 1);

        EventLoopWatchdog watchdog;
        QVERIFY(::kill(pid, SIGSTOP) == 0);
        {
            const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
            QTest::mouseClick(w.findChild<QPushButton*>(command), Qt::LeftButton);
            QPushButton* interrupt = interruptButton(w);
            QVERIFY(interrupt);
            QTest::mouseClick(interrupt, Qt::LeftButton);
            QVERIFY(!w.Waiting());
            QVERIFY(!w.baza.Connected());
            QVERIFY(w.Button3->isEnabled());
        }
        // The abandoned thread gets its answer, then detaches (isql, which
        // looks, holds up the test's own loop: the watchdog is read first).
        QTest::qWait(300);
        QVERIFY2(watchdog.stayedUnder(100), qPrintable(watchdog.describe()));
        QTRY_COMPARE_WITH_TIMEOUT(attachmentsOn(server), 0, 30000);
        QCOMPARE(script.seen().size(), size_t(1)); // the first connect's notice only

        QTest::mouseClick(w.Button3, Qt::LeftButton);
        QVERIFY(testing::waitForOutcome(w));
        QCOMPARE(script.seen(QStringLiteral("Notice")).size(), size_t(2));
        QVERIFY(w.baza.Connected());
    }

    // The throwaway server stopped (SIGSTOP) while "Połącz" waits for it:
    // "Przerwij" ends the wait; once the server runs again, the attachment
    // the abandoned attempt gets after all is detached on its thread and
    // never shown, and a new connect works.
    void stoppedServerDuringConnect()
    {
        const testing::TestServer server = testing::TestServer::fromEnvironment();
        if (!server.available())
            QSKIP("run through ./test.sh: the throwaway server is not running");
        const pid_t pid = serverPid();
        QVERIFY(pid > 0);
        Bibl::Places good = places;
        QTemporaryDir dir;
        good.connectionSettingsPath = testing::writeConnectionSettings(dir.path(), "SYSDBA", server.password);
        const auto attachments = [&] { return attachmentsOn(server); };
        QCOMPARE(attachments(), 0);

        TfrmLaczIb w(good);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.fned->setText(server.tcpPath(server.dialect3()));
        const int threadsBefore = Bibl::WorkerThreadsRunning();
        DialogScript script;
        EventLoopWatchdog watchdog;
        QVERIFY(::kill(pid, SIGSTOP) == 0);
        {
            const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
            QTest::mouseClick(w.Button3, Qt::LeftButton);
            QPushButton* interrupt = interruptButton(w);
            QVERIFY(interrupt);
            QTest::mouseClick(interrupt, Qt::LeftButton);
            QVERIFY(!w.Waiting());
            QVERIFY(!w.baza.Connected());
        }
        // The abandoned thread gets its attachment, detaches it and ends.
        QVERIFY(QTest::qWaitFor([&] { return Bibl::WorkerThreadsRunning() <= threadsBefore; }, 30000));
        QVERIFY2(watchdog.stayedUnder(100), qPrintable(watchdog.describe()));
        QVERIFY2(script.seen().empty(), script.seen().empty() ? "" : qPrintable(script.seen().front().text));
        QVERIFY(!w.baza.Connected());
        QCOMPARE(attachments(), 0);

        QTest::mouseClick(w.Button3, Qt::LeftButton);
        QVERIFY(testing::waitForOutcome(w));
        QCOMPARE(script.seen(QStringLiteral("Notice")).size(), size_t(1));
        QVERIFY(w.baza.Connected());
        QCOMPARE(attachments(), 1);
    }
};

LACZIB_TEST_MAIN(TestWindowWaits)
#include "tst_windowwaits.moc"
