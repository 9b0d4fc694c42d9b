// The window's waits on the network, driven through the real window: the
// event loop keeps turning while a connect waits, the connect ends by its
// limit with a text that names the server, and "Przerwij" ends it at once.
#include "support/TestSupport.h"
#include "support/Waits.h"

#include "core/common/Worker.h"
#include "gui/window/laczib_u.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>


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
        // Disabled once the wait is no longer a quick one.
        QTRY_VERIFY(!w.Button3->isEnabled());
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

    // A window connected to the throwaway server through "Połącz", its
    // settings in dir, on the page "Testuj".
    bool connectToServer(TfrmLaczIb& w, const testing::TestServer& server)
    {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return false;
        w.PageControl2->setCurrentWidget(w.TabSheet1);
        w.fned->setText(server.tcpPath(server.dialect3()));
        DialogScript script;
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        return testing::waitForOutcome(w) && w.baza.Connected() && script.seen().size() == 1;
    }

    Bibl::Places placesFor(const testing::TestServer& server, const QTemporaryDir& dir) const
    {
        Bibl::Places good = places;
        good.connectionSettingsPath = testing::writeConnectionSettings(dir.path(), "SYSDBA", server.password);
        return good;
    }

    // Runs the statement through "Zapytaj" and waits for its outcome; the
    // reported errors.
    static QStringList run(TfrmLaczIb& w, const QString& sql)
    {
        DialogScript script;
        w.queryMem->setPlainText(sql);
        QTest::mouseClick(w.ZapytajBtn, Qt::LeftButton);
        if (!testing::waitForOutcome(w))
            return {QStringLiteral("no outcome within a minute")};
        QStringList errors;
        for (const auto& box : script.seen(QStringLiteral("ErrorReporter")))
            errors << box.text;
        return errors;
    }

    static QString label(QPushButton* interrupt) { return interrupt->window()->findChild<QLabel*>()->text(); }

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
        QTemporaryDir dir;
        TfrmLaczIb w(placesFor(server, dir));
        QVERIFY(connectToServer(w, server));
        QCOMPARE(server.attachments(server.dialect3()), 1);
        DialogScript script;

        EventLoopWatchdog watchdog;
        {
            const testing::StoppedProcess stopped(server.pid());
            QVERIFY(stopped.stopped());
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
        QTRY_COMPARE_WITH_TIMEOUT(server.attachments(server.dialect3()), 0, 30000);
        QVERIFY(script.seen().empty());

        QTest::mouseClick(w.Button3, Qt::LeftButton);
        QVERIFY(testing::waitForOutcome(w));
        QCOMPARE(script.seen(QStringLiteral("Notice")).size(), size_t(1));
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
        QTemporaryDir dir;
        const Bibl::Places good = placesFor(server, dir);
        const auto attachments = [&] { return server.attachments(server.dialect3()); };
        QCOMPARE(attachments(), 0);

        TfrmLaczIb w(good);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.fned->setText(server.tcpPath(server.dialect3()));
        const int threadsBefore = Bibl::WorkerThreadsRunning();
        DialogScript script;
        EventLoopWatchdog watchdog;
        {
            const testing::StoppedProcess stopped(server.pid());
            QVERIFY(stopped.stopped());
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

    // A statement that would run for hours: "Przerwij" asks the server to
    // stop it, the server confirms, the grid stays empty without a word, and
    // the same connection runs the next statement.
    void interruptLongStatement()
    {
        const testing::TestServer server = testing::TestServer::fromEnvironment();
        if (!server.available())
            QSKIP("run through ./test.sh: the throwaway server is not running");
        QTemporaryDir dir;
        TfrmLaczIb w(placesFor(server, dir));
        QVERIFY(connectToServer(w, server));
        QCOMPARE(run(w, QStringLiteral("select rdb$relation_id from rdb$relations")), QStringList());
        QVERIFY(w.dsKarty.rowCount() > 0);

        DialogScript script;
        EventLoopWatchdog watchdog;
        w.queryMem->setPlainText(
            QStringLiteral("select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d"));
        QTest::mouseClick(w.ZapytajBtn, Qt::LeftButton);
        QVERIFY(w.Waiting());
        // The earlier result is gone at once, and no command starts another
        // operation meanwhile: a press before the commands show as disabled
        // does nothing, and then they are disabled.
        QCOMPARE(w.dsKarty.rowCount(), 0);
        QVERIFY(w.ZapytajBtn->isEnabled());
        QTest::mouseClick(w.ZapytajBtn, Qt::LeftButton);
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        QTRY_VERIFY(!w.ZapytajBtn->isEnabled());
        QVERIFY(!w.Button3->isEnabled());
        QVERIFY(w.baza.Connected());
        QPushButton* interrupt = interruptButton(w);
        QVERIFY(interrupt);
        QVERIFY2(label(interrupt).startsWith(QStringLiteral("Wykonywanie zapytania… ")), qPrintable(label(interrupt)));
        QTest::mouseClick(interrupt, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !w.Waiting(); }, 30000));
        QVERIFY2(watchdog.stayedUnder(100), qPrintable(watchdog.describe()));
        QVERIFY2(script.seen().empty(), script.seen().empty() ? "" : qPrintable(script.seen().front().text));
        QVERIFY(w.baza.Connected());
        QVERIFY(!w.IBQuery.Active());
        QCOMPARE(w.dsKarty.rowCount(), 0);
        QVERIFY(w.ZapytajBtn->isEnabled());

        QCOMPARE(run(w, QStringLiteral("select 'dalej' from rdb$database")), QStringList());
        QCOMPARE(w.dsKarty.rowCount(), 1);
        QCOMPARE(w.dsKarty.index(0, 0).data().toString(), QStringLiteral("dalej"));
        QCOMPARE(server.attachments(server.dialect3()), 1);
    }

    // The server stops answering while the grid reads further rows:
    // "Przerwij" asks it to cancel, no confirmation comes, and within the
    // bound the connection counts as lost and the grid is empty; the
    // window's loop ran throughout. Once the server runs again, the
    // forgotten attachment goes and a new connect and statement work.
    void interruptFetchWithServerStopped()
    {
        const testing::TestServer server = testing::TestServer::fromEnvironment();
        if (!server.available())
            QSKIP("run through ./test.sh: the throwaway server is not running");
        QTemporaryDir dir;
        TfrmLaczIb w(placesFor(server, dir));
        QVERIFY(connectToServer(w, server));
        // Wide rows, many of them: the rows of the next read are not in the
        // client's buffers yet.
        QCOMPARE(run(w, QStringLiteral("select a.rdb$relation_name, b.rdb$relation_name, c.rdb$relation_id "
                                       "from rdb$relations a, rdb$relations b, rdb$relations c")),
                 QStringList());
        QCOMPARE(w.dsKarty.rowCount(), db::TIBQuery::kFirstRows);

        DialogScript script;
        EventLoopWatchdog watchdog;
        {
            const testing::StoppedProcess stopped(server.pid());
            QVERIFY(stopped.stopped());
            // The grid reads a chunk ahead: scrolled on, it soon waits for
            // one the server does not send.
            QScrollBar* bar = w.DBGrid1->verticalScrollBar();
            for (int i = 0; i < 100 && !w.Waiting(); ++i) {
                bar->setValue(bar->maximum());
                QTest::qWait(20);
            }
            QVERIFY(w.Waiting());
            QPushButton* interrupt = interruptButton(w);
            QVERIFY(interrupt);
            QVERIFY2(label(interrupt).startsWith(QStringLiteral("Odczytywanie wierszy… ")), qPrintable(label(interrupt)));
            QVERIFY(!w.ZapytajBtn->isEnabled());
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(interrupt, Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return !w.Waiting(); }, 30000));
            const qint64 took = clock.elapsed();
            QVERIFY2(took < TfrmLaczIb::kCancelConfirmMs + 2000, qPrintable(QString::number(took)));
            QVERIFY(!w.baza.Connected());
            QVERIFY(!w.IBQuery.Active());
            QCOMPARE(w.dsKarty.rowCount(), 0);
            QTRY_COMPARE(script.seen(QStringLiteral("ErrorReporter")).size(), size_t(1));
            const QString said = script.seen(QStringLiteral("ErrorReporter")).front().text;
            QVERIFY2(said.startsWith(QStringLiteral("Serwer nie potwierdził przerwania polecenia")), qPrintable(said));
            QVERIFY(w.Button3->isEnabled());
            QVERIFY2(watchdog.stayedUnder(100), qPrintable(watchdog.describe()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.attachments(server.dialect3()), 0, 30000);

        QVERIFY(connectToServer(w, server));
        QCOMPARE(run(w, QStringLiteral("select 'dalej' from rdb$database")), QStringList());
        QCOMPARE(w.dsKarty.rowCount(), 1);
    }
};

LACZIB_TEST_MAIN(TestWindowWaits)
#include "tst_windowwaits.moc"
