// What an attached server tells of itself, of the database and of the
// attachment: against the throwaway server over TCP and on the embedded
// engine, with databases made with known page size, dialect and character
// set; and the parsing of the server's information answers.
#include "support/CoreTestSupport.h"

#include "core/diag/ServerFacts.h"

#include <QTemporaryDir>
#include <QTest>

#include <ibase.h>

using testing::TestServer;

// Each slot that attaches opens its own attachment and closes it before returning; the parsing
// slots need no server, but initTestCase stops the whole run when the server is not there.
class TestDiagServer : public QObject {
    Q_OBJECT

    TestServer server = TestServer::fromEnvironment();
    // Receives the settings file that open rewrites before each attach.
    QTemporaryDir settingsDir;

    // Any name other than "dialect1" or "embedded" gives the dialect-3 database over TCP;
    // "embedded" is a plain file in the server's data directory, so it attaches with no network
    // layer.
    QString databasePath(const QString& which) const
    {
        if (which == QLatin1String("dialect1"))
            return server.tcpPath(server.dialect1());
        if (which == QLatin1String("embedded"))
            return server.dataDir + QStringLiteral("/embedded.fb");
        return server.tcpPath(server.dialect3());
    }

    // The settings file is written afresh on every call, then loaded as the parameters before the
    // name is set and Open runs.
    void open(db::TIBDatabase& database, const QString& path)
    {
        Bibl::Places places = Bibl::Places::ofThisProgram();
        places.connectionSettingsPath =
            testing::writeConnectionSettings(settingsDir.path(), QStringLiteral("SYSDBA"), server.password);
        database.setParams(db::LoadConnectionParams(places));
        database.DatabaseName = path;
        database.Open();
    }

private slots:
    void initTestCase()
    {
        // A failure here stops every slot, instead of each one failing on its own attach.
        QVERIFY2(server.available(), "run through ./test.sh: the throwaway server is not running");
        QVERIFY(settingsDir.isValid());
    }

    void facts_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("dialect");
        QTest::addColumn<bool>("network");
        QTest::newRow("TCP, dialect 3") << "dialect3" << 3 << true;
        QTest::newRow("TCP, dialect 1") << "dialect1" << 1 << true;
        QTest::newRow("embedded engine") << "embedded" << 3 << false;
    }

    void facts()
    {
        QFETCH(QString, database);
        QFETCH(bool, network);
        db::TIBDatabase db;
        open(db, databasePath(database));
        const diag::ServerFacts f = diag::readServerFacts(db);

        // The real version, one text per layer: the engine, then over the
        // network the server's and this client's remote layer.
        QVERIFY2(!f.firebirdVersions.isEmpty(), "no version");
        // Over TCP there are three texts, the engine's, the server's remote layer and this
        // client's, and the second names the tcp link; the embedded engine gives only the first.
        QVERIFY2(f.firebirdVersions[0].endsWith(QLatin1String(" Firebird 3.0")), qPrintable(f.firebirdVersions[0]));
        QCOMPARE(f.firebirdVersions.size(), network ? 3 : 1);
        if (network)
            QVERIFY2(f.firebirdVersions[1].contains(QLatin1String("/tcp (")), qPrintable(f.firebirdVersions[1]));
        QCOMPARE(f.serverMajor, 3);
        QCOMPARE(f.serverMinor, 0);
        // The older text's number is a compatibility figure, not the release.
        int major = 0;
        int minor = 0;
        QVERIFY(diag::parseReleaseNumber(f.implementationVersion, major, minor));
        QCOMPARE(std::pair(major, minor), std::pair(6, 3));

        // Page size, dialect and WIN1250 match how the test databases were made; every row expects
        // 8192 and WIN1250, and the dialect comes from the row.
        QCOMPARE(f.odsMajor, 12); // Firebird 3's on-disk structure
        QCOMPARE(f.odsMinor, 0);
        QCOMPARE(f.pageSize, 8192);
        QTEST(f.sqlDialect, "dialect");
        QCOMPARE(f.characterSet, QStringLiteral("WIN1250"));

        const diag::AttachmentFacts& a = f.attachment;
        if (network) {
            QCOMPARE(a.protocol, QStringLiteral("TCPv4"));
            QVERIFY2(a.remoteAddress.startsWith(QLatin1String("127.0.0.1/")), qPrintable(a.remoteAddress));
            QCOMPARE(a.authMethod, QStringLiteral("Srp"));
            QVERIFY2(a.remoteVersion.startsWith(QLatin1Char('P')), qPrintable(a.remoteVersion));
            // The client's version is the last version text, the client's remote layer, up to its
            // first slash.
            QCOMPARE(a.clientVersion, f.firebirdVersions.last().section(QLatin1Char('/'), 0, 0));
            // The wire flags are optional so that the embedded engine, which has no wire, can
            // leave them unset instead of reporting false.
            QCOMPARE(a.wireEncrypted, std::optional<bool>(true));
            QCOMPARE(a.wireCompressed, std::optional<bool>(false));
        } else {
            QVERIFY(a.protocol.isEmpty());
            QVERIFY(a.remoteAddress.isEmpty());
            QVERIFY(a.clientVersion.isEmpty());
            QVERIFY(!a.wireEncrypted.has_value());
        }
        db.Close();
    }

    // What each release is asked, run against this server, which knows the
    // questions of every older release too.
    void attachmentByRelease_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("protocol");
        QTest::addColumn<bool>("authMethod");
        QTest::newRow("3.0: monitoring tables") << 3 << 0 << true << true;
        QTest::newRow("2.5: SYSTEM context") << 2 << 5 << true << false;
        QTest::newRow("2.0: SYSTEM context") << 2 << 0 << true << false;
        QTest::newRow("1.5: not asked") << 1 << 5 << false << false;
    }

    void attachmentByRelease()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, protocol);
        QFETCH(bool, authMethod);
        db::TIBDatabase db;
        open(db, databasePath(QStringLiteral("dialect3")));
        // The release passed, not the server's own, chooses what is asked: 3.0 yields protocol,
        // address and Srp; 2.x yields protocol and address but no auth method; 1.5 yields nothing.
        const diag::AttachmentFacts a = diag::readAttachmentFacts(db, major, minor);
        QCOMPARE(a.protocol, protocol ? QStringLiteral("TCPv4") : QString());
        QCOMPARE(a.remoteAddress.startsWith(QLatin1String("127.0.0.1/")), protocol);
        QCOMPARE(a.authMethod, authMethod ? QStringLiteral("Srp") : QString());
        db.Close();
    }

    void releaseNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        // The two numbers follow "-V" or "-T" and may have several digits; a remote-layer text
        // still yields its engine's release.
        QTest::newRow("release") << "LI-V3.0.11.33703 Firebird 3.0" << true << 3 << 0;
        QTest::newRow("test build") << "WI-T4.0.0.1963 Firebird 4.0 Beta 1" << true << 4 << 0;
        QTest::newRow("two-digit parts") << "WI-V12.34.5.6 Firebird" << true << 12 << 34;
        QTest::newRow("remote layer") << "LI-V3.0.11.33703 Firebird 3.0/tcp (host)/P15:C" << true << 3 << 0;
        // Both -1 values must survive a text with no number, so a failed parse leaves major and
        // minor untouched.
        QTest::newRow("no number") << "Firebird" << false << -1 << -1;
        QTest::newRow("empty") << "" << false << -1 << -1;
    }

    void releaseNumber()
    {
        QFETCH(QString, text);
        int major = -1;
        int minor = -1;
        QTEST(diag::parseReleaseNumber(text, major, minor), "found");
        QTEST(major, "major");
        QTEST(minor, "minor");
    }

    // Answers cut short or claiming more than they hold are refused, not read
    // past their end.
    void infoAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("items"); // -1: refused
        // Each int is cut to one byte, so the rows spell answers byte by byte.
        const auto bytes = [](std::initializer_list<int> values) {
            QByteArray b;
            for (int v : values)
                b.append(static_cast<char>(v));
            return b;
        };
        // An item is a tag, a two-byte little-endian length and that many bytes: here 2, 0 gives
        // length 2, so page size takes 0x00 0x20 and dialect takes 3, until isc_info_end.
        QTest::newRow("two items, then the end")
            << bytes({isc_info_page_size, 2, 0, 0, 0x20, isc_info_db_sql_dialect, 1, 0, 3, isc_info_end}) << 2;
        QTest::newRow("nothing but the end") << bytes({isc_info_end}) << 0;
        // A length of 9 with two bytes left, a length with one byte of two, and isc_info_truncated
        // after a whole item each refuse the whole answer rather than return what was read.
        QTest::newRow("length beyond the answer") << bytes({isc_info_page_size, 9, 0, 0, 0x20}) << -1;
        QTest::newRow("length cut off") << bytes({isc_info_page_size, 2}) << -1;
        QTest::newRow("truncated by the server") << bytes({isc_info_page_size, 2, 0, 0, 0x20, isc_info_truncated})
                                                 << -1;
    }

    void infoAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, items);
        if (items < 0) {
            QVERIFY_THROWS_EXCEPTION(Bibl::Error, diag::parseInfoAnswer(answer));
            return;
        }
        const QList<diag::InfoItem> parsed = diag::parseInfoAnswer(answer);
        QCOMPARE(parsed.size(), items);
        if (items == 2) {
            QCOMPARE(parsed[0].item, static_cast<unsigned char>(isc_info_page_size));
            // The value stays raw: the bytes 0x00 0x20 read little-endian make 8192, the page size
            // facts expects.
            QCOMPARE(parsed[0].value, QByteArray("\x00\x20", 2));
            QCOMPARE(parsed[1].value, QByteArray("\x03", 1));
        }
    }

    void versionTexts_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("texts"); // one "!" item: refused
        // A count byte, then for each text a length byte and its bytes: 2, then 3 "abc", then 2
        // "de". A count past the texts present or a length past the value's end is refused.
        QTest::newRow("two texts") << QByteArray("\x02\x03" "abc" "\x02" "de", 8) << QStringList{"abc", "de"};
        QTest::newRow("empty text") << QByteArray("\x01\x00", 2) << QStringList{""};
        QTest::newRow("count beyond the texts") << QByteArray("\x02\x03" "abc", 5) << QStringList{"!"};
        QTest::newRow("length beyond the value") << QByteArray("\x01\x09" "abc", 5) << QStringList{"!"};
    }

    void versionTexts()
    {
        QFETCH(QByteArray, value);
        QFETCH(QStringList, texts);
        // A list holding only "!" is the sign that the row expects an exception, not texts.
        if (texts == QStringList{"!"})
            QVERIFY_THROWS_EXCEPTION(Bibl::Error, diag::parseVersionTexts(value));
        else
            QCOMPARE(diag::parseVersionTexts(value), texts);
    }
};

LACZIB_TEST_MAIN(TestDiagServer)
#include "tst_diag_server.moc"
