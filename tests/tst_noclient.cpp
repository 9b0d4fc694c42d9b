// Without the Firebird client library the window still opens and works; the
// connect command says which files it tried.
#include "support/TestSupport.h"

#include "core/db/FbClient.h"
#include "gui/window/laczib_u.h"

#include <QTest>

// Gives the window client library names that exist nowhere, so every connect fails while loading
// the client, never at a server.
class TestNoClient : public QObject {
    Q_OBJECT
private slots:
    void connectNamesWhatWasTried()
    {
        QTemporaryDir dir;
        Bibl::Places places = Bibl::Places::ofThisProgram();
        places.clientLibraries = QStringList{"libfbclient-absent.so.9", "libgds-absent.so.9"};
        places.connectionSettingsPath = testing::writeConnectionSettings(dir.path(), "SYSDBA", "x");
        TfrmLaczIb w(places);
        // Building the window alone must leave the client unloaded.
        QVERIFY(!db::clientLoaded()); // the window does not need it
        w.fned->setText("127.0.0.1/1:/nowhere/db.fb");
        // Two rounds: a failed load must fail the same way on the next click, with the window
        // still disconnected.
        for (int attempt = 0; attempt < 2; ++attempt) {
            testing::DialogScript script;
            QTest::mouseClick(w.Button3, Qt::LeftButton);
            QVERIFY(testing::waitForOutcome(w));
            // Exactly one box per click, the error, with no notice before or after it.
            QCOMPARE(script.seen().size(), size_t(1));
            const testing::SeenBox& box = script.seen()[0];
            QCOMPARE(box.objectName, QStringLiteral("ErrorReporter"));
            // Both names must appear, so the text lists every file that was tried.
            QVERIFY2(box.text.contains("libfbclient-absent.so.9") && box.text.contains("libgds-absent.so.9"),
                     qPrintable(box.text));
            QVERIFY(!w.baza.Connected());
            QVERIFY(!w.Button4->isEnabled());
        }
    }
};

LACZIB_TEST_MAIN(TestNoClient)
#include "tst_noclient.moc"
