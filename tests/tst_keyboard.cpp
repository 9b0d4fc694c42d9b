// The window driven by the keyboard alone: one Tab cycle through the window
// and the visible page, Tab out of the multi-line boxes, and which button
// Enter presses.
#include "support/TestSupport.h"

#include "gui/window/laczib_u.h"

#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <map>

using testing::DialogScript;
using testing::TestServer;

namespace {

constexpr int kTesting = 0; // page "Testuj"
constexpr int kPing = 1;    // page "Ping"
constexpr int kDiagnosis = 2; // page "Diagnoza"

// The focused control's name; the page control's tab bar, which takes the
// focus for it, answers with the page control's name.
QString FocusName(const TfrmLaczIb& w)
{
    const QWidget* f = QApplication::focusWidget();
    if (!f)
        return QStringLiteral("(none)");
    if (f == w.PageControl2->tabBar())
        return w.PageControl2->objectName();
    return f->objectName();
}

// Presses the key on the focused control until the focus is back where it
// started; the names met on the way, the starting one first and last.
QStringList WalkFocus(const TfrmLaczIb& w, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QStringList seen{FocusName(w)};
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        seen << FocusName(w);
        if (seen.last() == seen.first())
            break;
    }
    return seen;
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

    TestServer server = TestServer::fromEnvironment();
    QTemporaryDir settingsDir;
    // Those of this test program, with its own connection settings file.
    Bibl::Places places = Bibl::Places::ofThisProgram();

    // Connects through "Połącz" to the throwaway server's database.
    void connectWindow(TfrmLaczIb& w)
    {
        w.fned->setText(server.tcpPath(server.dialect3()));
        DialogScript script;
        w.Button3->click();
        QVERIFY(testing::waitForOutcome(w));
        QVERIFY2(w.Button4->isEnabled(), "the connection failed");
    }

    static void showWindow(TfrmLaczIb& w)
    {
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.available(), "run through ./test.sh: the throwaway server is not running");
        QVERIFY(settingsDir.isValid());
        places.connectionSettingsPath = testing::writeConnectionSettings(settingsDir.path(), "SYSDBA", server.password);
    }

    // Tab from "Połącz" through the window's controls and the visible page's
    // controls back to "Połącz"; Shift+Tab the same way back. Disabled
    // controls are passed over; a grid with rows and the multi-line boxes do
    // not keep the focus.
    // A window opens with the focus on the first control of the Tab order,
    // "Połącz", as a Windows dialog does; not on the default button.
    void focusStartsOnTheFirstControl()
    {
        TfrmLaczIb w(places);
        showWindow(w);
        QCOMPARE(FocusName(w), QStringLiteral("Button3"));
    }

    void tabCycle_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("connected"); // "Rozłącz" and "Info" enabled, the grid holding rows
        QTest::addColumn<QStringList>("cycle");
        const QStringList idle{"Button3", "fned", "Button2", "OpenBtn", "PageControl2"};
        const QStringList connected{"Button3", "fned", "Button2", "Button4", "OpenBtn", "InfoBtn", "PageControl2"};
        const QStringList testing{"DBGrid1", "queryMem", "ZapytajBtn"};
        const QStringList ping{"PingButton", "HostEdit", "DisplayMemo"};
        QTest::newRow("Ping, at start") << kPing << false << idle + ping;
        QTest::newRow("Ping, connected") << kPing << true << connected + ping;
        QTest::newRow("Testuj, at start") << kTesting << false << idle + testing;
        QTest::newRow("Testuj, connected with rows") << kTesting << true << connected + testing;
        // "Przerwij" and the report's buttons wait disabled for a diagnosis.
        QTest::newRow("Diagnoza, at start") << kDiagnosis << false << idle + QStringList{"DiagnozujBtn", "DiagMemo"};
    }

    void tabCycle()
    {
        QFETCH(int, page);
        QFETCH(bool, connected);
        QFETCH(QStringList, cycle);
        TfrmLaczIb w(places);
        showWindow(w);
        w.DisplayMemo->setPlainText(QStringLiteral("Odpowiedź"));
        const QString query = w.queryMem->toPlainText();
        if (connected) {
            connectWindow(w);
            w.queryMem->setPlainText(QStringLiteral("select rdb$relation_id, rdb$relation_name from rdb$relations"));
            DialogScript script;
            w.ZapytajBtn->click();
            QVERIFY(testing::waitForOutcome(w));
            QVERIFY(script.seen().empty());
            QVERIFY(w.DBGrid1->model()->rowCount() > 1);
            // The boxes took the activation with them.
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
        }
        w.PageControl2->setCurrentIndex(page);
        w.Button3->setFocus(Qt::TabFocusReason);
        QCOMPARE(FocusName(w), QStringLiteral("Button3"));
        const QStringList forward = WalkFocus(w, Qt::Key_Tab, Qt::NoModifier);
        QCOMPARE(forward.join(' '), (cycle + QStringList{"Button3"}).join(' '));
        const QStringList backward = WalkFocus(w, Qt::Key_Backtab, Qt::ShiftModifier);
        QStringList reversed{"Button3"};
        for (auto it = cycle.crbegin(); it != cycle.crend(); ++it)
            reversed << *it;
        QCOMPARE(backward.join(' '), reversed.join(' '));

        // Passing through left the boxes as they were, and the page in place.
        QCOMPARE(w.DisplayMemo->toPlainText(), QStringLiteral("Odpowiedź"));
        if (!connected)
            QCOMPARE(w.queryMem->toPlainText(), query);
        QCOMPARE(w.PageControl2->currentIndex(), page);
    }

    // Ctrl+Tab in the query box types a tab into the statement: the page
    // stays and so does the focus.
    void ctrlTabInQueryBox()
    {
        TfrmLaczIb w(places);
        showWindow(w);
        w.PageControl2->setCurrentIndex(kTesting);
        w.queryMem->setFocus(Qt::TabFocusReason);
        w.queryMem->moveCursor(QTextCursor::End);
        QTest::keyClick(w.queryMem, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w.queryMem->toPlainText(), QStringLiteral("select * from substancje\t"));
        QCOMPARE(FocusName(w), QStringLiteral("queryMem"));
        QCOMPARE(w.PageControl2->currentIndex(), kTesting);
    }

    // Enter on a focused push button presses that button; anywhere else it
    // presses the default button "Ping", when that is on screen.
    void enterPresses_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("pressed"); // empty: no button
        QTest::newRow("on Połącz") << kPing << "Button3"
                                   << "Button3";
        QTest::newRow("on Zapisz ścieżkę do bazy") << kPing << "Button2"
                                                  << "Button2";
        QTest::newRow("on Rozłącz") << kPing << "Button4"
                                    << "Button4";
        QTest::newRow("on the folder button") << kPing << "OpenBtn"
                                              << "OpenBtn";
        QTest::newRow("on Info") << kPing << "InfoBtn"
                                 << "InfoBtn";
        QTest::newRow("on Zapytaj") << kTesting << "ZapytajBtn"
                                    << "ZapytajBtn";
        QTest::newRow("on Ping") << kPing << "PingButton"
                                 << "PingButton";
        QTest::newRow("in the host box") << kPing << "HostEdit"
                                         << "PingButton";
        QTest::newRow("in the path box") << kPing << "fned"
                                         << "PingButton";
        QTest::newRow("in the path box, page Testuj") << kTesting << "fned" << "";
    }

    void enterPresses()
    {
        QFETCH(int, page);
        QFETCH(QString, focus);
        QFETCH(QString, pressed);
        TfrmLaczIb w(places);
        showWindow(w);
        w.fned->setText(server.tcpPath(server.dialect3()));
        w.HostEdit->setText(QStringLiteral("127.0.0.1"));
        w.Button4->setEnabled(true);
        w.InfoBtn->setEnabled(true);
        w.PageControl2->setCurrentIndex(page);

        std::map<QString, std::unique_ptr<QSignalSpy>> clicks;
        for (QPushButton* b : w.findChildren<QPushButton*>())
            clicks[b->objectName()] = std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked);
        // The window's, the pages "Testuj" and "Ping" and the four of "Diagnoza".
        QCOMPARE(clicks.size(), size_t(11));

        // Whatever the pressed command opens is closed again.
        DialogScript script;
        script.setOtherDialogHandler([](QWidget* modal) { modal->close(); });
        auto* target = w.findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(FocusName(w), focus);
        QTest::keyClick(target, Qt::Key_Return);
        QVERIFY(testing::waitForOutcome(w));

        for (const auto& [name, spy] : clicks)
            QVERIFY2(spy->count() == (name == pressed ? 1 : 0), qPrintable(name));
    }

    // Enter on "Połącz" does what a click does: the connection is made.
    void enterOnConnectConnects()
    {
        TfrmLaczIb w(places);
        showWindow(w);
        w.fned->setText(server.tcpPath(server.dialect3()));
        w.Button3->setFocus(Qt::TabFocusReason);
        DialogScript script;
        QTest::keyClick(w.Button3, Qt::Key_Return);
        QVERIFY(testing::waitForOutcome(w));
        QVERIFY(w.baza.Connected());
        QVERIFY(w.Button4->isEnabled());
        QCOMPARE(script.seen("Notice").size(), size_t(1));
        QCOMPARE(script.seen("Notice").front().text, QStringLiteral("OK. Łączenie się powiodło"));
        QCOMPARE(w.DisplayMemo->toPlainText(), QString());
    }
};

LACZIB_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
