// The converter between Unicode and the legacy character sets: what each
// kind of set (table, converter, UTF-8) makes of bytes and of text, and where
// it says a text does not fit.
#include "support/CoreTestSupport.h"

#include "core/common/TextCodec.h"

#include <QTest>

class TestTextCodec : public QObject {
    Q_OBJECT

private slots:
    void opensByFirebirdName()
    {
        const auto codec = Bibl::TextCodec::open(QStringLiteral(" win1250 "));
        QVERIFY(codec);
        QCOMPARE(codec->charsetName(), QStringLiteral("WIN1250"));
        QVERIFY(!Bibl::TextCodec::open(QStringLiteral("NIE_MA_TAKIEGO")));
    }

    void decodes_data()
    {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("WIN1250") << "WIN1250" << QByteArray("\xB9\x9C\xBF\x8F") << QStringLiteral("ąśżŹ");
        QTest::newRow("WIN1250 undefined byte") << "WIN1250" << QByteArray("a\x81" "b\x98")
                                                << QStringLiteral("a\uFFFDb\uFFFD");
        QTest::newRow("ISO8859_2") << "ISO8859_2" << QByteArray("\xB1\xB6") << QStringLiteral("ąś");
        QTest::newRow("DOS852") << "DOS852" << QByteArray("\xA5\x86") << QStringLiteral("ąć");
        QTest::newRow("KOI8R") << "KOI8R" << QByteArray("\xD6\xD5\xCB") << QStringLiteral("жук");
        // Letters a converter holds back for a mark that may follow: the
        // last one must not be lost at the end of the value.
        QTest::newRow("WIN1255, last letter") << "WIN1255" << QByteArray("\xF9\xEC\xE5\xED")
                                              << QStringLiteral("שלום");
        QTest::newRow("WIN1258, last letter") << "WIN1258" << QByteArray("Vi\xEA") << QStringLiteral("Viê");
        QTest::newRow("WIN1258, letter and mark") << "WIN1258" << QByteArray("Vi\xEA\xF2t")
                                                  << QStringLiteral("Việt");
        QTest::newRow("GBK") << "GBK" << QByteArray("\xC4\xE3\xBA\xC3") << QStringLiteral("你好");
        QTest::newRow("GBK, cut character") << "GBK" << QByteArray("\xC4\xE3\xBA") << QStringLiteral("你\uFFFD");
        QTest::newRow("UTF8") << "UTF8" << QByteArray("za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87")
                              << QStringLiteral("zażółć");
    }
    void decodes()
    {
        QFETCH(QString, charset);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const auto codec = Bibl::TextCodec::open(charset);
        QVERIFY(codec);
        QCOMPARE(codec->decode(bytes), text);
    }

    // Whatever the bytes, a single-byte set gives one character each, and
    // every defined one goes back to its byte.
    void everyByteRoundTrips_data()
    {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<int>("undefined");
        QTest::newRow("WIN1250") << "WIN1250" << 5;
        QTest::newRow("ISO8859_2") << "ISO8859_2" << 0;
        QTest::newRow("DOS852") << "DOS852" << 0;
        QTest::newRow("WIN1253") << "WIN1253" << 17;
    }
    void everyByteRoundTrips()
    {
        QFETCH(QString, charset);
        QFETCH(int, undefined);
        const auto codec = Bibl::TextCodec::open(charset);
        QVERIFY(codec);
        QByteArray all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[b] = static_cast<char>(b);
        const QString text = codec->decode(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(text.count(QChar(0xFFFD)), undefined);
        for (int b = 0; b < 256; ++b) {
            if (text.at(b) == QChar(0xFFFD))
                continue;
            qsizetype missing = -2;
            QCOMPARE(codec->encode(text.at(b), &missing), all.mid(b, 1));
            QCOMPARE(missing, -1);
        }
    }

    void encodes_data()
    {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("missing"); // -1: it fits
        QTest::newRow("WIN1250") << "WIN1250" << QStringLiteral("Źdźbło") << QByteArray("\x8F" "d\x9F" "b\xB3o")
                                 << qsizetype(-1);
        QTest::newRow("WIN1250, Cyrillic") << "WIN1250" << QStringLiteral("ab Жук") << QByteArray() << qsizetype(3);
        QTest::newRow("WIN1250, outside the BMP") << "WIN1250" << QStringLiteral("ą\U0001F600") << QByteArray()
                                                  << qsizetype(1);
        QTest::newRow("WIN1250, empty") << "WIN1250" << QString() << QByteArray() << qsizetype(-1);
        QTest::newRow("WIN1255") << "WIN1255" << QStringLiteral("שלום") << QByteArray("\xF9\xEC\xE5\xED")
                                 << qsizetype(-1);
        QTest::newRow("GBK") << "GBK" << QStringLiteral("你好") << QByteArray("\xC4\xE3\xBA\xC3") << qsizetype(-1);
        // The position counts UTF-16 units, not the bytes the converter saw.
        QTest::newRow("GBK, outside the set") << "GBK" << QStringLiteral("你好\U0001F600") << QByteArray()
                                              << qsizetype(2);
        QTest::newRow("UTF8") << "UTF8" << QStringLiteral("ż\U0001F600") << QByteArray("\xC5\xBC\xF0\x9F\x98\x80")
                              << qsizetype(-1);
        // Half a surrogate pair is no character: UTF-8 cannot hold it.
        const QString loneHigh = QStringLiteral("ab") + QChar(char16_t(0xD83D)) + QStringLiteral("c");
        const QString loneLow = QStringLiteral("ż\U0001F600") + QChar(char16_t(0xDE00));
        QTest::newRow("UTF8, lone high surrogate") << "UTF8" << loneHigh << QByteArray() << qsizetype(2);
        QTest::newRow("UTF8, lone low surrogate at the end") << "UTF8" << loneLow << QByteArray() << qsizetype(3);
        // Without a character set the text goes in the system's encoding,
        // which is UTF-8 on the systems these tests run on.
        QTest::newRow("NONE") << "NONE" << QStringLiteral("żółw") << QByteArray("\xC5\xBC\xC3\xB3\xC5\x82w")
                              << qsizetype(-1);
        QTest::newRow("NONE, lone high surrogate") << "NONE" << loneHigh << QByteArray() << qsizetype(2);
    }
    void encodes()
    {
        QFETCH(QString, charset);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, missing);
        const auto codec = Bibl::TextCodec::open(charset);
        QVERIFY(codec);
        qsizetype at = -2;
        QCOMPARE(codec->encode(text, &at), bytes);
        QCOMPARE(at, missing);
    }
};

LACZIB_TEST_MAIN(TestTextCodec)

#include "tst_textcodec.moc"
