// The connect, disconnect and version commands, driven through the real
// window against the throwaway server and the embedded engine.
#include "support/TestSupport.h"

#include "core/db/FbClient.h"
#include "gui/common/ErrorReporter.h"
#include "gui/window/laczib_u.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using testing::DialogScript;
using testing::SeenBox;
using testing::TestServer;

// Drives the window TfrmLaczIb with QTest clicks, and records every message box through
// DialogScript. The per-test hook init() writes good settings again before each run, so a case
// that points places at another file does not affect the next one.
class TestConnection : public QObject {
    Q_OBJECT

    TestServer server = TestServer::fromEnvironment();
    // Holds the connection settings file and garbage.fb for the whole run. It is removed when the
    // test object is destroyed.
    QTemporaryDir settingsDir;
    // Those of this test program, with its own connection settings file.
    Bibl::Places places = Bibl::Places::ofThisProgram();

    void useGoodSettings()
    {
        // writeConnectionSettings gives the path it wrote, and every window built from places
        // afterwards reads that file.
        places.connectionSettingsPath = testing::writeConnectionSettings(settingsDir.path(), "SYSDBA", server.password);
    }

    // Types a path and presses "Połącz", answering what comes up.
    std::vector<SeenBox> connect(TfrmLaczIb& w, const QString& path,
                                 std::deque<QMessageBox::StandardButton> answers = {})
    {
        // The DialogScript is set up before the click, so each box raised during the connect gets
        // the next of answers and is recorded. If waitForOutcome gives up after a minute, only a
        // warning is logged. The boxes seen so far are still returned, and the caller's size
        // checks then fail.
        w.fned->setText(path);
        DialogScript script(std::move(answers));
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        if (!testing::waitForOutcome(w))
            qWarning("the connect had no outcome within a minute");
        return script.seen();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.available(), "run through ./test.sh: the throwaway server is not running");
        QVERIFY(settingsDir.isValid());
        // Large enough to be read as a header, and not a database.
        QFile garbage(settingsDir.path() + "/garbage.fb");
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(65536, 'x'));
    }

    // Runs before every test function and every data row.
    void init() { useGoodSettings(); }

    void initialState()
    {
        TfrmLaczIb w(places);
        QCOMPARE(w.windowTitle(), QStringLiteral("Vertilo do bazy InterBase/FireBird"));
        QVERIFY(w.Button3->isEnabled());
        QVERIFY(!w.Button4->isEnabled());
        QVERIFY(!w.InfoBtn->isEnabled());
        QCOMPARE(w.PageControl2->currentWidget(), w.TabSheet2);
        QCOMPARE(w.PageControl2->tabText(0), QStringLiteral("Testuj"));
        QCOMPARE(w.PageControl2->tabText(1), QStringLiteral("Ping"));
        QCOMPARE(w.HostEdit->text(), QStringLiteral("localhost"));
        // An empty document still has one block, so this count and the empty text together mean
        // nothing has been written yet.
        QCOMPARE(w.DisplayMemo->blockCount(), 1);
        QCOMPARE(w.DisplayMemo->toPlainText(), QString());
        QCOMPARE(w.queryMem->toPlainText(), QStringLiteral("select * from substancje"));
        QCOMPARE(w.Label5->text(),
                 QStringLiteral("Ścieżka do bazy, zapis w postaci: IP:katalog_na_serwerze\\plik\n"
                                "np: 196.128.0.11:C:\\ProgramData\\TALVEN KD\\Merido\\subst_wsk_roze.fb"));
        // The tool tip has four lines, and its first is "Format:".
        QCOMPARE(w.fned->toolTip().split('\n').size(), 4);
        QCOMPARE(w.fned->toolTip().split('\n').first(), QStringLiteral("Format:"));
        // Captions, and names a screen reader finds the controls by.
        const std::pair<QAbstractButton*, const char*> buttons[] = {
            {w.Button3, "Połącz"}, {w.Button2, "Zapisz ścieżkę do bazy"}, {w.Button4, "Rozłącz"},
            {w.InfoBtn, "Info"},   {w.ZapytajBtn, "Zapytaj"},             {w.PingButton, "&Ping"}};
        // Captions are compared as UTF-8 because they hold Polish letters. Each button must also
        // have an accessible name.
        for (const auto& [button, caption] : buttons) {
            QCOMPARE(button->text(), QString::fromUtf8(caption));
            QVERIFY(!button->accessibleName().isEmpty());
        }
        for (QWidget* control : std::initializer_list<QWidget*>{w.fned, w.OpenBtn, w.queryMem, w.DBGrid1,
                                                                 w.HostEdit, w.DisplayMemo, w.PageControl2})
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }

    void tabOrder()
    {
        TfrmLaczIb w(places);
        // Disabled buttons take no Tab focus, so these are enabled first, or the order would skip
        // them.
        w.Button4->setEnabled(true);
        w.InfoBtn->setEnabled(true);
        w.show();
        // Focus moves only in the active window, so Tab presses before activation would not reach
        // the form.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.Button3->setFocus();
        QStringList order;
        // Six presses record six widgets, starting with Button3.
        for (int i = 0; i < 6; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, QStringList({"Button3", "fned", "Button2", "Button4", "OpenBtn", "InfoBtn"}));
    }

    void resizeKeepsRightEdge()
    {
        TfrmLaczIb w(places);
        w.show();
        // In Qt, geometry().right() is left + width − 1. For example, a 600-pixel window with
        // Button3's right edge at 579 gives a gap of 21, and after the resize to 800 that edge
        // must be at 779.
        const int rightGap = w.width() - w.Button3->geometry().right();
        const QPoint pathPos = w.fned->pos();
        const int pageWidth = w.PageControl2->width();
        w.resize(w.width() + 200, w.height() + 100);
        QCOMPARE(w.width() - w.Button3->geometry().right(), rightGap);
        // InfoBtn is anchored to the right as well, and sits one pixel closer to the edge than
        // Button3.
        QCOMPARE(w.width() - w.InfoBtn->geometry().right(), rightGap - 1);
        QCOMPARE(w.fned->pos(), pathPos);
        QCOMPARE(w.PageControl2->width(), pageWidth + 200);
    }

    void connectAndDisconnect_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("overTcp");
        // Attached through the client's object interface, or through its C API.
        QTest::addColumn<bool>("objects");
        // Three paths for each API: six rows. Embedded rows open a file in the server's data
        // folder without going through its port.
        for (const bool objects : {true, false}) {
            const char* api = objects ? "object interface" : "C API";
            QTest::addRow("server, %s", api) << server.tcpPath(server.dialect3()) << true << objects;
            QTest::addRow("embedded, %s", api) << server.dataDir + "/embedded.fb" << false << objects;
            QTest::addRow("quoted, %s", api) << "\"" + server.tcpPath(server.dialect3()) + "\"" << true << objects;
        }
    }

    void connectAndDisconnect()
    {
        QFETCH(QString, path);
        QFETCH(bool, overTcp);
        QFETCH(bool, objects);
        // A copy, so the member that init() keeps for the other cases is not changed.
        Bibl::Places asked = places;
        asked.clientObjectInterface = objects;
        TfrmLaczIb w(asked);
        const auto boxes = connect(w, path);
        // A single "Notice" box with no icon and one button.
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].objectName, QStringLiteral("Notice"));
        QCOMPARE(boxes[0].title, QStringLiteral("Informacja"));
        QCOMPARE(boxes[0].text, QStringLiteral("OK. Łączenie się powiodło"));
        QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
        QCOMPARE(boxes[0].buttons.size(), 1);
        QVERIFY(w.baza.Connected());
        // The attachment object exists only when the object interface was used. With the C API it
        // stays null.
        QCOMPARE(w.baza.attachment() != nullptr, objects);
        QVERIFY(w.Button4->isEnabled());
        QVERIFY(w.InfoBtn->isEnabled());
        QCOMPARE(w.fned->text(), path); // quotes stay in the box
        // Only rows over TCP count the server's attachments to the database.
        if (overTcp)
            QCOMPARE(server.attachments(server.dialect3()), 1);

        // A fresh script with no answers records the boxes of the disconnect alone.
        DialogScript script;
        QTest::mouseClick(w.Button4, Qt::LeftButton);
        QVERIFY(testing::waitForOutcome(w));
        QCOMPARE(script.seen().size(), size_t(1));
        QCOMPARE(script.seen()[0].text, QStringLiteral("Baza odłączona"));
        QCOMPARE(script.seen()[0].title, QStringLiteral("Informacja"));
        QVERIFY(!w.baza.Connected());
        QVERIFY(!w.Button4->isEnabled());
        // InfoBtn stays enabled after a disconnect. versionAndDisconnectedVersion depends on this
        // to click it while disconnected.
        QVERIFY(w.InfoBtn->isEnabled());
        if (overTcp)
            QCOMPARE(server.attachments(server.dialect3()), 0);
    }

    void failedConnect_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("password");
        // Text the client's error must contain, compared without regard to case.
        QTest::addColumn<QString>("clientSays");
        QTest::newRow("wrong password") << server.tcpPath(server.dialect3()) << "wrong-pass"
                                        << "user name and password are not defined";
        QTest::newRow("missing file") << server.tcpPath(server.dataDir + "/missing.fb") << server.password
                                      << "I/O error";
        QTest::newRow("not a database") << server.tcpPath(settingsDir.path() + "/garbage.fb")
                                        << server.password << "not a valid database";
        QTest::newRow("closed port") << "127.0.0.1/1:" + server.dialect3() << server.password
                                     << "Unable to complete network request";
        // Rows whose tag ends in ", C API" run through the C API. This is read from the tag in
        // failedConnect.
        QTest::newRow("wrong password, C API") << server.tcpPath(server.dialect3()) << "wrong-pass"
                                               << "user name and password are not defined";
        QTest::newRow("missing file, C API") << server.tcpPath(server.dataDir + "/missing.fb") << server.password
                                             << "I/O error";
    }

    void failedConnect()
    {
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(QString, clientSays);
        // The returned path is not kept. places still holds the path that init() got from the same
        // call on the same folder.
        testing::writeConnectionSettings(settingsDir.path(), "SYSDBA", password);
        Bibl::Places asked = places;
        asked.clientObjectInterface = !QByteArray(QTest::currentDataTag()).endsWith(", C API");
        TfrmLaczIb w(asked);
        const auto boxes = connect(w, path);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].objectName, QStringLiteral("ErrorReporter"));
        QVERIFY2(boxes[0].text.contains(clientSays, Qt::CaseInsensitive), qPrintable(boxes[0].text));
        // The box must not repeat the password in the settings, even a wrong one.
        QVERIFY(!boxes[0].text.contains(password));
        QVERIFY(!w.baza.Connected());
        QVERIFY(!w.Button4->isEnabled());
        QVERIFY(!w.InfoBtn->isEnabled());

        // The tool goes on: the same window connects once the fault is gone.
        useGoodSettings();
        const auto again = connect(w, server.tcpPath(server.dialect3()));
        QCOMPARE(again.size(), size_t(1));
        QCOMPARE(again[0].text, QStringLiteral("OK. Łączenie się powiodło"));
        QVERIFY(w.baza.Connected());
    }

    void missingConnectionSettings()
    {
        // A file that does not exist. The error box must name it.
        places.connectionSettingsPath = settingsDir.path() + "/none.ini";
        TfrmLaczIb w(places);
        const auto boxes = connect(w, server.tcpPath(server.dialect3()));
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].objectName, QStringLiteral("ErrorReporter"));
        QVERIFY(boxes[0].text.contains("none.ini"));
        QVERIFY(!w.baza.Connected());
    }

    // An administrator's password is taken as it stands in the file: no
    // character of it is a list separator, a comment or an escape.
    void connectionSettingsKeepEveryCharacter_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("comma") << "ab,cd";
        QTest::newRow("semicolon") << "ab;cd";
        QTest::newRow("backslash") << "c:\\new\\t";
        QTest::newRow("hash") << "#abc";
        QTest::newRow("Polish letters") << QStringLiteral("zażółć");
    }

    void connectionSettingsKeepEveryCharacter()
    {
        QFETCH(QString, password);
        // The password goes through the writer and LoadConnectionParams, and must come back
        // unchanged.
        places.connectionSettingsPath = testing::writeConnectionSettings(settingsDir.path(), "SYSDBA", password);
        const db::ConnectionParams params = db::LoadConnectionParams(places);
        QCOMPARE(params.userName, QStringLiteral("SYSDBA"));
        QCOMPARE(params.password, password);
        QCOMPARE(params.lcCtype, QStringLiteral("WIN1250"));
    }

    void connectionSettingsNameWhatIsMissing()
    {
        places.connectionSettingsPath = settingsDir.path() + "/partial.ini";
        // The password line is present but empty, and lc_ctype is missing. The message must name
        // only lc_ctype, so an empty password counts as given.
        testing::WriteBytes(places.connectionSettingsPath, "[Polaczenie]\r\nuser_name=SYSDBA\r\npassword=\r\n");
        try {
            db::LoadConnectionParams(places);
            QFAIL("a file without lc_ctype was accepted");
        } catch (const Bibl::Error& e) {
            QVERIFY2(e.message().contains("lc_ctype") && !e.message().contains("password"), qPrintable(e.message()));
        }
    }

    void fileNameQuestion()
    {
        // A folder whose path holds no full stop, so the question is asked.
        QTemporaryDir plain("/tmp/laczibnodotXXXXXX");
        QVERIFY(plain.isValid());
        // The database path in host/port:folder form, which is what the window is given.
        const QString folder = "localhost/" + server.port + ":" + plain.path();
        QVERIFY(!folder.contains('.'));
        // Creates baza.vosk in the folder through the server, so that the appended name leads to a
        // real database.
        const testing::ProgramRun made = testing::isql(
            QString(), QString(),
            QStringLiteral("create database '%1' user 'SYSDBA' password '%2';\n").arg(folder + "/baza.vosk", server.password));
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        TfrmLaczIb w(places);
        // Yes: the file name is appended after one separator, and it connects.
        auto boxes = connect(w, folder, {QMessageBox::Yes});
        QCOMPARE(boxes.size(), size_t(2));
        QCOMPARE(boxes[0].objectName, QStringLiteral("Question"));
        QCOMPARE(boxes[0].title, QStringLiteral("Potwierdzenie"));
        QCOMPARE(boxes[0].text,
                 QStringLiteral("Ścieżka do bazy danych nie zawiera nazwy pliku\ndopisać plik \"baza.vosk\""));
        QCOMPARE(boxes[0].buttons.size(), 2);
        QCOMPARE(w.fned->text(), folder + "/baza.vosk");
        QCOMPARE(boxes[1].text, QStringLiteral("OK. Łączenie się powiodło"));

        // No: the text stays as typed and is tried as it is (a folder).
        boxes = connect(w, folder + "/", {QMessageBox::No});
        QCOMPARE(boxes.size(), size_t(2));
        QCOMPARE(boxes[0].objectName, QStringLiteral("Question"));
        QCOMPARE(w.fned->text(), folder + "/");
        QCOMPARE(boxes[1].objectName, QStringLiteral("ErrorReporter"));
        QVERIFY(!w.baza.Connected());

        // A full stop anywhere, even only in a folder name: no question.
        boxes = connect(w, folder + "/v1.0/");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].objectName, QStringLiteral("ErrorReporter"));
    }

    void secondConnectClosesTheFirst()
    {
        TfrmLaczIb w(places);
        const QString path = server.tcpPath(server.dialect3());
        QCOMPARE(connect(w, path).size(), size_t(1));
        const auto boxes = connect(w, path);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, QStringLiteral("OK. Łączenie się powiodło"));
        // After the second connect the server sees one attachment, so the first connect was closed
        // before the second was made.
        QCOMPARE(server.attachments(server.dialect3()), 1);
    }

    void versionAndDisconnectedVersion()
    {
        TfrmLaczIb w(places);
        connect(w, server.tcpPath(server.dialect3()));
        {
            DialogScript script;
            QTest::mouseClick(w.InfoBtn, Qt::LeftButton);
            QVERIFY(testing::waitForOutcome(w));
            QCOMPARE(script.seen().size(), size_t(1));
            const SeenBox& box = script.seen()[0];
            QCOMPARE(box.objectName, QStringLiteral("VersionDialog"));
            QCOMPARE(box.title, QApplication::applicationName());
            // The box text must start with "Version:" directly followed by a non-blank character,
            // and must contain "Firebird 3.0" somewhere after it.
            QVERIFY2(QRegularExpression("^Version:\\S.*Firebird 3\\.0").match(box.text).hasMatch(), qPrintable(box.text));
        }
        {
            DialogScript script;
            QTest::mouseClick(w.Button4, Qt::LeftButton);
            QVERIFY(testing::waitForOutcome(w));
            // Info while disconnected. boxes[0] is the disconnect notice and boxes[1] the client's
            // error.
            QTest::mouseClick(w.InfoBtn, Qt::LeftButton);
            QVERIFY(testing::waitForOutcome(w));
            const auto boxes = script.seen();
            QCOMPARE(boxes.size(), size_t(2));
            QCOMPARE(boxes[1].objectName, QStringLiteral("ErrorReporter"));
            QVERIFY2(boxes[1].text.contains("invalid database handle"), qPrintable(boxes[1].text));
        }
        // Disconnecting with nothing open (the button is disabled by then, so
        // the handler is called itself) still says so.
        DialogScript script;
        // Button4Click is called directly, because the button is disabled and a click on it would
        // do nothing.
        Bibl::guarded([&] { w.Button4Click(); });
        QCOMPARE(script.seen().size(), size_t(1));
        QCOMPARE(script.seen()[0].text, QStringLiteral("Baza odłączona"));
    }

    void versionAnswerIsBoundsChecked_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("version"); // empty: an error
        const QByteArray text = "LI-V3.0.11 Firebird 3.0";
        QByteArray good;
        // The layout is: the item byte, a two-byte length (low byte first), a count of strings,
        // then each string as one length byte and its text. The text has 23 characters, so the
        // length is 25 (1 count + 1 length + 23), and the whole answer is 28 bytes.
        good.append(char(isc_info_version)).append(char(text.size() + 2)).append('\0').append('\1');
        good.append(char(text.size())).append(text);
        QTest::newRow("whole") << good << QString::fromLatin1(text);
        // The parser stops after the item, and the padding after it is ignored.
        QTest::newRow("with trailing zeroes") << good + QByteArray(1000, '\0') << QString::fromLatin1(text);
        QTest::newRow("empty") << QByteArray() << QString();
        // The first byte is something other than isc_info_version, so the answer has no version
        // item.
        QTest::newRow("other item") << QByteArray("\x01\x00\x00") << QString();
        // Four bytes: the item, its length and the count, with no string length.
        QTest::newRow("header only") << good.left(4) << QString();
        // 27 bytes: the last character of the text is missing.
        QTest::newRow("string cut short") << good.left(good.size() - 1) << QString();
        QByteArray lying = good;
        // Byte 4 is the string's length byte. 200 goes past the item's 25-byte length, and the 300
        // bytes appended keep it inside the buffer, so only the item's own bound can refuse it.
        lying[4] = char(200); // longer than the cluster
        QTest::newRow("length past the cluster") << lying + QByteArray(300, 'x') << QString();
    }

    void versionAnswerIsBoundsChecked()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, version);
        // An empty expected version means parseVersion must throw Bibl::Error.
        if (version.isEmpty())
            QVERIFY_THROWS_EXCEPTION(Bibl::Error, db::TIBDatabaseInfo::parseVersion(answer));
        else
            QCOMPARE(db::TIBDatabaseInfo::parseVersion(answer), version);
    }

    void dialectFollowsEachDatabase()
    {
        TfrmLaczIb w(places);
        connect(w, server.tcpPath(server.dialect1()));
        QVERIFY(w.baza.Connected());
        // The dialect is read for each attach. Connecting to the dialect-3 database after the
        // dialect-1 one must not keep 1.
        QCOMPARE(w.baza.sqlDialect(), 1);
        connect(w, server.tcpPath(server.dialect3()));
        QVERIFY(w.baza.Connected());
        QCOMPARE(w.baza.sqlDialect(), 3);
    }

    void closingTheWindowWhileConnected()
    {
        // The script outlives the window, so any box raised while the window closes or is
        // destroyed would still be recorded.
        DialogScript script;
        {
            TfrmLaczIb w(places);
            w.show();
            w.fned->setText(server.tcpPath(server.dialect3()));
            QTest::mouseClick(w.Button3, Qt::LeftButton);
            QVERIFY(testing::waitForOutcome(w));
            QVERIFY(w.baza.Connected());
            QCOMPARE(server.attachments(server.dialect3()), 1);
            QVERIFY(w.close());
        }
        QCOMPARE(script.seen().size(), size_t(1)); // only the connect notice: no prompt on close
        // The detach runs on the connection's own thread.
        QTRY_COMPARE_WITH_TIMEOUT(server.attachments(server.dialect3()), 0, 10000);
    }
};

LACZIB_TEST_MAIN(TestConnection)
#include "tst_connection.moc"
