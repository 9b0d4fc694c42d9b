// The Windows build under Wine: the real window with the system's own
// folders, profile file, ICMP service and no database client. Run by
// scripts/test-wine.sh one function per process, since "the next start"
// means a new process: savePath, then loadPath after the script's checker
// has read the file through GetPrivateProfileStringW.
#include "support/TestSupport.h"

#include "core/db/FbClient.h"
#include "core/common/Bibl.h"
#include "gui/window/laczib_u.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTest>

namespace {

// Polish letters of both cases, a space and a server prefix: what the
// profile file must carry through unchanged.
const QString kPolishPath = QStringLiteral(u"192.168.0.11:C:\\Bazy Łódź\\Zażółć gęślą jaźń\\ŚĆŹŻŃ.fb");

QStringList memoLines(const TfrmLaczIb& w)
{
    return w.DisplayMemo->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

class TestWine : public QObject {
    Q_OBJECT
private slots:
    // The folders come from the system, not from the environment: variables
    // pointing elsewhere change nothing. The script then finds the file in
    // the prefix's roaming application-data folder.
    void savePath()
    {
        QTemporaryDir elsewhere;
        const QByteArray other = QDir::toNativeSeparators(elsewhere.path()).toLocal8Bit();
        qputenv("APPDATA", other);
        qputenv("ProgramData", other);
        QCOMPARE(Bibl::Places::ofThisProgram().CommonDataFolder(), QStringLiteral("C:\\ProgramData"));
        TfrmLaczIb w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.fned->setText(kPolishPath);
        testing::DialogScript script;
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        const auto notices = script.seen(QStringLiteral("Notice"));
        QCOMPARE(notices.size(), size_t(1));
        QCOMPARE(notices[0].text, QStringLiteral(u"ścieżka do bazy została zapisana"));
        QVERIFY(script.seen(QStringLiteral("ErrorReporter")).empty());
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    void loadPath()
    {
        TfrmLaczIb w;
        QCOMPARE(w.fned->text(), kPolishPath);
    }

    // 127.0.0.1 resolves inside the press, and the echo is synchronous, so
    // the five lines stand when the press returns.
    void pingLoopback()
    {
        TfrmLaczIb w;
        w.show();
        testing::DialogScript script;
        w.HostEdit->setText(QStringLiteral("127.0.0.1"));
        QTest::mouseClick(w.PingButton, Qt::LeftButton);
        // The echo waits on a thread of its own; "Ping" comes back with the
        // outcome line.
        QTRY_VERIFY_WITH_TIMEOUT(w.PingButton->isEnabled(), 10000);
        const QStringList lines = memoLines(w);
        QVERIFY2(lines.size() == 5, qPrintable(lines.join(QLatin1Char('|'))));
        QCOMPARE(lines[0], QString());
        QCOMPARE(lines[1], QStringLiteral("Badanie '127.0.0.1'"));
        QCOMPARE(lines[2], QStringLiteral("Host '127.0.0.1' jest 127.0.0.1"));
        QCOMPARE(lines[3], QStringLiteral(u"Wysyłanie 56 bajtów do 127.0.0.1 (127.0.0.1)"));
        QVERIFY2(lines[4].startsWith(QStringLiteral(u"Odebrano 56 bajtów z 127.0.0.1 w ")), qPrintable(lines[4]));
        QVERIFY(lines[4].endsWith(QStringLiteral(" msekund")));
        QVERIFY(script.seen().empty());
        QVERIFY(w.PingButton->isEnabled());
    }

    // Run on a Polish system (the script sets the prefix's locale): Qt's own
    // Polish catalogue comes from the translations folder beside the program,
    // found through the qt.conf shipped there.
    void polishCatalogue()
    {
        QCOMPARE(QLocale::system().language(), QLocale::Polish);
        QStringList files;
        for (const QTranslator* t : qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly))
            files << QDir::fromNativeSeparators(t->filePath());
        const QString expected = QCoreApplication::applicationDirPath() + QStringLiteral("/translations/qtbase_pl.qm");
        QVERIFY2(files.contains(expected), qPrintable(files.join(QLatin1Char(' '))));
    }

    // No fbclient.dll or gds32.dll anywhere in the prefix: the error names
    // both, and the window carries on (a second connect says the same, and a
    // ping still works).
    void connectWithoutClient()
    {
        TfrmLaczIb w;
        w.show();
        w.fned->setText(QStringLiteral("127.0.0.1:C:\\Bazy\\test.fb"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            testing::DialogScript script;
            QTest::mouseClick(w.Button3, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!w.Waiting(), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(script.seen().size(), size_t(1), 10000);
            const testing::SeenBox& box = script.seen()[0];
            QCOMPARE(box.objectName, QStringLiteral("ErrorReporter"));
            QVERIFY2(box.text.contains(QStringLiteral("fbclient.dll")) && box.text.contains(QStringLiteral("gds32.dll")),
                     qPrintable(box.text));
            QVERIFY(!db::clientLoaded());
            QVERIFY(!w.Button4->isEnabled());
            QVERIFY(w.Button3->isEnabled());
        }
        w.HostEdit->setText(QStringLiteral("127.0.0.1"));
        QTest::mouseClick(w.PingButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.PingButton->isEnabled(), 10000);
        QVERIFY2(memoLines(w).size() == 5, qPrintable(w.DisplayMemo->toPlainText()));
    }
};

LACZIB_TEST_MAIN(TestWine)
#include "tst_wine.moc"
