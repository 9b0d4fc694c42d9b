// The page "Diagnoza" of the window: a diagnosis of the path in the box shows
// one line per step and the verdict; "Przerwij" in the middle of a wait
// stops it at once while the window stays responsive; the report copied and
// saved holds the verdict and never the password.
#include "support/TestSupport.h"
#include "support/Waits.h"

#include "core/diag/Diagnosis.h"
#include "gui/window/laczib_u.h"

#include <memory>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testing::TestServer;
using namespace std::chrono_literals;

// The window tests share this state. initTestCase fills in places and closedPort_ before QtTest
// calls any _data function, so the refused-port row in verdictAndLines_data can read the port. The
// ClosedPort object stays alive for the whole run, so its port stays bound and keeps refusing in
// both tests.
class TestDiagPage : public QObject {
    Q_OBJECT

    TestServer server = TestServer::fromEnvironment();
    QTemporaryDir dir;
    Bibl::Places places;
    // Bound, never listening: its port refuses.
    std::unique_ptr<testing::ClosedPort> closed_;
    // Stays 0 until initTestCase has read the bound port.
    quint16 closedPort_ = 0;

private slots:
    void initTestCase()
    {
        // A failed check here stops the whole test case, so no test runs without the server.
        QVERIFY2(server.available(), "run through ./test.sh: the throwaway server is not running");
        QVERIFY(dir.isValid());
        places = Bibl::Places::ofThisProgram();
        // Every window built below connects as SYSDBA with the server's password. verdictAndLines
        // later checks that this password never reaches the report.
        places.connectionSettingsPath = testing::writeConnectionSettings(dir.path(), QStringLiteral("SYSDBA"),
                                                                         server.password);
        closed_ = std::make_unique<testing::ClosedPort>();
        closedPort_ = closed_->port();
    }


    void verdictAndLines_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("failedLine");
        // Paths have the form host/port:file. Each verdict is only the start of the expected text,
        // because the test compares with startsWith.
        QTest::newRow("refused port") << QStringLiteral("127.0.0.1/%1:/x.fb").arg(closedPort_)
                                      << QStringLiteral("Port %1 na 127.0.0.1 odrzuca połączenia: serwer Firebird "
                                                        "nie działa albo nasłuchuje na innym porcie.")
                                             .arg(closedPort_)
                                      << QStringLiteral("Połączenie TCP");
        // The real server port is reached, but the file under the temporary directory does not
        // exist, so the step that fails is the attach rather than TCP.
        QTest::newRow("missing on the server")
            << QStringLiteral("127.0.0.1/%1:%2/nie_ma.fb").arg(server.port, dir.path())
            << QStringLiteral("Serwer nie może otworzyć pliku bazy danych pod tą ścieżką") << QStringLiteral("Przyłączenie do bazy");
    }

    void verdictAndLines()
    {
        QFETCH(QString, path);
        QFETCH(QString, verdict);
        QFETCH(QString, failedLine);
        TfrmLaczIb w(places);
        w.show();
        // The diagnosis controls live on TabSheet3, so that page is shown before clicking.
        w.PageControl2->setCurrentWidget(w.TabSheet3);
        w.fned->setText(path);
        QTest::mouseClick(w.DiagnozujBtn, Qt::LeftButton);
        // Right after the click, Diagnozuj is disabled and Przerwij is enabled. The diagnosis runs
        // without blocking the click, and the enabled Diagnozuj button below marks its end.
        QVERIFY(!w.DiagnozujBtn->isEnabled());
        QVERIFY(w.PrzerwijBtn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w.DiagnozujBtn->isEnabled(), 60000);
        const QStringList lines = w.DiagMemo->toPlainText().split(QLatin1Char('\n'));
        // Whichever row runs, the memo holds ten newline-separated lines. Exactly one line is
        // marked "[X]" and it names the step in failedLine. The first line starts with "[+]" and
        // the ninth (index 8) starts with "[-]".
        QCOMPARE(lines.size(), 10);
        QVERIFY2(w.DiagVerdict->text().startsWith(verdict), qPrintable(w.DiagVerdict->text()));
        QStringList failed = lines.filter(QStringLiteral("[X]"));
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().contains(failedLine), qPrintable(failed.first()));
        QVERIFY(lines.first().startsWith(QLatin1String("[+]")));
        QVERIFY(lines.at(8).startsWith(QLatin1String("[-]")));
        QVERIFY(!w.PrzerwijBtn->isEnabled());

        // The copied report must hold "Wynik: " followed by the verdict, and the diagnosed path,
        // but not server.password.
        QTest::mouseClick(w.KopiujRaportBtn, Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY2(copied.contains(QStringLiteral("Wynik: ") + verdict), qPrintable(copied));
        QVERIFY2(copied.contains(path), qPrintable(copied));
        QVERIFY2(!copied.contains(server.password), qPrintable(copied));

        // The data tag keeps the two rows from writing the same file, e.g. "raport refused
        // port.txt" in the temporary directory.
        const QString saved = dir.filePath(QStringLiteral("raport %1.txt").arg(QLatin1String(QTest::currentDataTag())));
        // The script takes the modal dialog that ZapiszRaportBtn opens and hands it to the handler
        // instead of waiting for a user.
        testing::DialogScript script;
        script.setOtherDialogHandler([&saved](QWidget* dialog) {
            // As the user would: the name typed into its box, then "Save".
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            // Any dialog that is not a non-native QFileDialog with a name box and a button box is
            // closed, so the test cannot hang on it.
            if (!qobject_cast<QFileDialog*>(dialog) || !name || !buttons) {
                dialog->close();
                return;
            }
            name->setText(saved);
            buttons->button(QDialogButtonBox::Save)->click();
        });
        QTest::mouseClick(w.ZapiszRaportBtn, Qt::LeftButton);
        // The saved bytes, read as UTF-8, must equal the clipboard text character for character.
        QCOMPARE(QString::fromUtf8(testing::FileBytes(saved)), copied);
    }

    // "Przerwij" while the TCP connect waits on a port nobody answers: the
    // verdict comes with the click, the window's event loop never stands
    // still, and a new diagnosis can start.
    void stopInTheMiddle()
    {
        testing::UnansweredPort port;
        TfrmLaczIb w(places);
        w.show();
        w.PageControl2->setCurrentWidget(w.TabSheet3);
        // With a 600-second TCP limit, only Przerwij can end the wait within the test's timeouts.
        w.Diagnosis1->limits.tcp = 600s;
        w.fned->setText(QStringLiteral("127.0.0.1/%1:/x.fb").arg(port.port()));
        // The watchdog starts before the click, so it measures every stall of the event loop
        // during the diagnosis and the stop.
        testing::EventLoopWatchdog watchdog;
        QTest::mouseClick(w.DiagnozujBtn, Qt::LeftButton);
        // The steps before the TCP connect have reported.
        QTRY_COMPARE_WITH_TIMEOUT(w.DiagMemo->toPlainText().split(QLatin1Char('\n')).size(), 5, 30000);
        // The pause gives the TCP step time to be waiting when Przerwij is clicked.
        QTest::qWait(300);
        QVERIFY(w.DiagVerdict->text().isEmpty());
        QTest::mouseClick(w.PrzerwijBtn, Qt::LeftButton);
        // The verdict is compared at once, with no wait, so the stop must complete inside the
        // click.
        QCOMPARE(w.DiagVerdict->text(), QStringLiteral("Diagnozę przerwano na kroku „Połączenie TCP”."));
        QVERIFY(w.DiagnozujBtn->isEnabled());
        QVERIFY(!w.PrzerwijBtn->isEnabled());
        // A stall of 1000 or more, as the watchdog measures it, fails the test and prints the
        // watchdog's description.
        QVERIFY2(watchdog.stayedUnder(1000), qPrintable(watchdog.describe()));
        // A second diagnosis, on the refusing port, shows that a new run can start after the stop
        // and reaches its own verdict.
        w.fned->setText(QStringLiteral("127.0.0.1/%1:/x.fb").arg(closedPort_));
        QTest::mouseClick(w.DiagnozujBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.DiagnozujBtn->isEnabled(), 60000);
        QVERIFY2(w.DiagVerdict->text().contains(QStringLiteral("odrzuca połączenia")), qPrintable(w.DiagVerdict->text()));
    }
};

LACZIB_TEST_MAIN(TestDiagPage)
#include "tst_diagpage.moc"
