// Values as the grid shows them, without a server: each value is given as
// the client hands it over, kept in a row between a long text and a NULL
// before it and a number after it, found again and turned into text under
// the regional formats given.
#include "core/common/TextCodec.h"
#include "core/db/RowStore.h"
#include "core/db/ValueText.h"

#include <QTest>

#include <cstring>
#include <limits>

using db::Field;

// Lets Field serve as a QTest data column, so the rows of everyType_data and head_data can carry a
// whole field description through addColumn and QFETCH.
Q_DECLARE_METATYPE(db::Field)

namespace {

Field field(short type, short len, short scale = 0, short subType = 0)
{
    Field f;
    f.sqlType = type;
    f.sqlLen = len;
    f.sqlScale = scale;
    f.sqlSubType = subType;
    // Binary is true for CHAR and VARCHAR with sub-type 1 and for any BLOB whose sub-type is not
    // 1. So field(SQL_BLOB, 8, 0, 0) is binary and field(SQL_BLOB, 8, 0, 1) is text, and the rows
    // below expect hex for the binary ones.
    f.binary = ((type == SQL_TEXT || type == SQL_VARYING) && subType == 1) || (type == SQL_BLOB && subType != 1);
    return f;
}

// A fixed-size value's bytes as the client hands them over.
template <class T>
QByteArray raw(T value)
{
    // The bytes are copied in host byte order, exactly sizeof value of them. This also works for a
    // whole ISC_TIMESTAMP struct.
    QByteArray bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// A VARCHAR as the client hands it over: a two-byte length, then its bytes.
QByteArray varying(const QByteArray& bytes)
{
    // The length prefix is an unsigned short copied by raw(). The rows here keep it at 32765 bytes
    // or less.
    return raw(static_cast<unsigned short>(bytes.size())) + bytes;
}

ISC_DATE iscDate(int y, int m, int d)
{
    // Shifts Qt's Julian day so that day number 2400001 becomes zero. Earlier dates, such as 1
    // January of year 1, give a negative count.
    return static_cast<ISC_DATE>(QDate(y, m, d).toJulianDay() - 2400001);
}

// In tenths of a millisecond.
ISC_TIME iscTime(int h, int m, int s, int tenThousandths = 0)
{
    // Worked example: iscTime(13, 14, 15, 1234) is 47655 seconds times 10000, plus 1234, which is
    // 476551234. A whole day stays below 864000000.
    return static_cast<ISC_TIME>(((h * 60 + m) * 60 + s) * 10000 + tenThousandths);
}

QByteArray win1250(const QString& text)
{
    qsizetype missing = -1;
    // Tests whether every character fits WIN1250: encode sets missing to -1 when the text fits, or
    // to the position of the first one that does not. Q_ASSERT does this check only in debug
    // builds.
    const QByteArray bytes = Bibl::TextCodec::open(QStringLiteral("WIN1250"))->encode(text, &missing);
    Q_ASSERT(missing < 0);
    return bytes;
}

// The neighbours of the tested value. Column 0 holds 300 'x', column 1 is always NULL and column 3
// always holds 7. Finding them intact shows the value was stored with the right length.
const Field kBefore = field(SQL_VARYING, 400);
const Field kNull = field(SQL_LONG, 4);
const Field kAfter = field(SQL_LONG, 4);
const QByteArray kBeforeText(300, 'x'); // its length takes two bytes

// A row of four columns with the value third, kept as the rows of a result
// are kept.
db::RowStore storeRow(const Field& f, const QByteArray& value, bool isNull)
{
    // The calls fill columns 0 to 3 in order. Their order must match the field list given to
    // RowStore below.
    db::ChunkBuilder builder;
    builder.start(4);
    builder.beginRow();
    builder.addValue(kBefore, varying(kBeforeText).constData());
    builder.addNull(1);
    if (isNull)
        builder.addNull(2);
    else if (f.sqlType == SQL_BLOB)
        builder.addBytes(value.constData(), static_cast<size_t>(value.size()));
    else
        builder.addValue(f, value.constData());
    builder.addValue(kAfter, raw<qint32>(7).constData());
    db::RowStore store({kBefore, kNull, f, kAfter});
    store.add(builder.chunk());
    return store;
}

} // namespace

// Needs no server: every value comes from storeRow and is read back through RowStore and
// ValueText.
class TestValueText : public QObject {
    Q_OBJECT

private slots:
    void everyType_data()
    {
        QTest::addColumn<Field>("f");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        // Every row made here is non-NULL. The NULL rows are added separately at the end, with an
        // empty expected text.
        const auto row = [](const char* name, const Field& f, const QByteArray& value, const QString& text,
                            const char* locale = "pl_PL", const char* charset = "WIN1250") {
            QTest::newRow(name) << f << value << false << QString::fromLatin1(charset) << QString::fromLatin1(locale)
                                << text;
        };
        row("SMALLINT", field(SQL_SHORT, 2), raw<qint16>(-32768), "-32768");
        row("INTEGER", field(SQL_LONG, 4), raw<qint32>(2147483647), "2147483647");
        row("BIGINT, lowest", field(SQL_INT64, 8), raw(std::numeric_limits<qint64>::min()),
            "-9223372036854775808");
        // A negative scale divides by a power of ten: 125 with scale -3 gives 0,125, and -5 gives
        // -0,005, keeping the sign when the whole part is zero. pl_PL puts a comma before the
        // fraction.
        row("NUMERIC(9,3)", field(SQL_LONG, 4, -3), raw<qint32>(125), "0,125");
        row("NUMERIC(9,3), negative below one", field(SQL_LONG, 4, -3), raw<qint32>(-5), "-0,005");
        row("NUMERIC(4,2) in a SMALLINT", field(SQL_SHORT, 2, -2), raw<qint16>(9999), "99,99");
        row("DECIMAL(18,4)", field(SQL_INT64, 8, -4), raw<qint64>(-123456789012345678), "-12345678901234,5678");
        row("DECIMAL(18,4), zero", field(SQL_INT64, 8, -4), raw<qint64>(0), "0,0000");
        // A positive scale multiplies instead: 12 times 10 squared gives 1200.
        row("positive scale", field(SQL_LONG, 4, 2), raw<qint32>(12), "1200");
        row("NUMERIC(9,3), en_US", field(SQL_LONG, 4, -3), raw<qint32>(-1250), "-1.250", "en_US");
        row("FLOAT", field(SQL_FLOAT, 4), raw<float>(1.1f), "1,1");
        row("DOUBLE", field(SQL_DOUBLE, 8), raw<double>(0.1), "0,1");
        row("DOUBLE, small", field(SQL_DOUBLE, 8), raw<double>(-2.5e-10), "-2,5e-10");
        row("DOUBLE, large", field(SQL_DOUBLE, 8), raw<double>(1e300), "1e+300");
        row("DATE", field(SQL_TYPE_DATE, 4), raw(iscDate(2024, 3, 5)), "5.03.2024");
        row("DATE, first day", field(SQL_TYPE_DATE, 4), raw(iscDate(1, 1, 1)), "1.01.0001");
        row("DATE, en_US", field(SQL_TYPE_DATE, 4), raw(iscDate(2024, 3, 5)), "3/5/24", "en_US");
        // The fraction is in ten-thousandths: 1234 shows as ,1234. Trailing zeros go, so 500 shows
        // as .05 and 5000 as ,5, and midnight shows no fraction at all.
        row("TIME", field(SQL_TYPE_TIME, 4), raw(iscTime(13, 14, 15, 1234)), "13:14:15,1234");
        row("TIME, midnight", field(SQL_TYPE_TIME, 4), raw(iscTime(0, 0, 0)), "00:00:00");
        row("TIME, en_US", field(SQL_TYPE_TIME, 4), raw(iscTime(13, 14, 15)), "1:14:15 PM", "en_US");
        row("TIME, en_US, fraction", field(SQL_TYPE_TIME, 4), raw(iscTime(13, 14, 15, 500)), "1:14:15.05 PM",
            "en_US");
        row("TIMESTAMP", field(SQL_TIMESTAMP, 8), raw(ISC_TIMESTAMP{iscDate(1999, 12, 31), iscTime(23, 59, 58)}),
            "31.12.1999 23:59:58");
        row("TIMESTAMP, fraction", field(SQL_TIMESTAMP, 8),
            raw(ISC_TIMESTAMP{iscDate(9999, 12, 31), iscTime(0, 0, 0, 5000)}), "31.12.9999 00:00:00,5");
        row("CHAR, padded", field(SQL_TEXT, 8, 0, 51), win1250(QStringLiteral("Żółw    ")),
            QStringLiteral("Żółw    "));
        row("CHAR OCTETS", field(SQL_TEXT, 4, 0, 1), QByteArray::fromHex("00FF10AB"), "00FF10AB");
        row("VARCHAR", field(SQL_VARYING, 20, 0, 51), varying(win1250(QStringLiteral("ąćęłńóśźż"))),
            QStringLiteral("ąćęłńóśźż"));
        row("VARCHAR, empty", field(SQL_VARYING, 20, 0, 51), varying(QByteArray()), "");
        // These lengths sit on either side of 128 and at the largest case here, 32765.
        row("VARCHAR, 127 bytes", field(SQL_VARYING, 200), varying(QByteArray(127, 'a')), QString(127, 'a'));
        row("VARCHAR, 128 bytes", field(SQL_VARYING, 200), varying(QByteArray(128, 'b')), QString(128, 'b'));
        row("VARCHAR, 32765 bytes", field(SQL_VARYING, 32765), varying(QByteArray(32765, 'c')),
            QString(32765, 'c'));
        row("VARCHAR UTF8", field(SQL_VARYING, 40, 0, 4), varying(QStringLiteral("Жук Łódź 😀").toUtf8()),
            QStringLiteral("Жук Łódź 😀"), "pl_PL", "UTF8");
        row("VARCHAR OCTETS", field(SQL_VARYING, 6, 0, 1), varying(QByteArray::fromHex("0102")), "0102");
        row("BOOLEAN true", field(SQL_BOOLEAN, 1), QByteArray(1, '\1'), "TRUE");
        row("BOOLEAN false", field(SQL_BOOLEAN, 1), QByteArray(1, '\0'), "FALSE");
        const QString longText = QStringLiteral("Zażółć gęślą jaźń\n").repeated(4000);
        // Each repeat is 18 characters, one WIN1250 byte each, so 4000 repeats make 72000 bytes.
        row("text BLOB, 72000 bytes", field(SQL_BLOB, 8, 0, 1), win1250(longText), longText);
        row("text BLOB, empty", field(SQL_BLOB, 8, 0, 1), QByteArray(), "");
        row("binary BLOB", field(SQL_BLOB, 8, 0, 0), QByteArray::fromHex("DEADBEEF00"), "DEADBEEF00");
        // Every byte becomes two hex digits, so 40000 bytes give 80000 characters.
        row("binary BLOB, 40000 bytes", field(SQL_BLOB, 8, 0, 0), QByteArray(40000, '\x5a'),
            QStringLiteral("5A").repeated(40000));
        row("ARRAY", field(SQL_ARRAY, 8), QByteArray(), "(ARRAY)");
        // One NULL row for each kind of field, named by its sqlType number.
        for (const Field& f : {field(SQL_LONG, 4, -3), field(SQL_DOUBLE, 8), field(SQL_TIMESTAMP, 8),
                               field(SQL_TEXT, 8, 0, 51), field(SQL_VARYING, 20, 0, 51), field(SQL_BLOB, 8, 0, 1),
                               field(SQL_BOOLEAN, 1)})
            QTest::addRow("NULL, type %d", f.sqlType) << f << QByteArray() << true << "WIN1250" << "pl_PL" << "";
    }
    void everyType()
    {
        QFETCH(Field, f);
        QFETCH(QByteArray, value);
        QFETCH(bool, isNull);
        QFETCH(QString, charset);
        QFETCH(QString, locale);
        const auto codec = Bibl::TextCodec::open(charset);
        QVERIFY(codec);
        const db::ValueText text{QLocale(locale)};
        const db::RowStore store = storeRow(f, value, isNull);

        const db::ValueRef ref = store.value(0, 2);
        // Checks that storeRow kept the value as NULL or as present, before its text is compared.
        QCOMPARE(ref.isNull(), isNull);
        QTEST(text.text(f, ref, *codec), "text");
        // The values around it are found where they are.
        QCOMPARE(text.text(kBefore, store.value(0, 0), *codec), QString::fromLatin1(kBeforeText));
        QVERIFY(store.value(0, 1).isNull());
        QCOMPARE(text.text(kAfter, store.value(0, 3), *codec), QStringLiteral("7"));
    }

    // Here maxLength counts UTF-16 units. The head also stops at the first line break, and more
    // tells whether anything was left out. A surrogate pair that would be split is dropped
    // entirely: "ab😀c" with a limit of 3 gives "ab".
    void head_data()
    {
        QTest::addColumn<Field>("f");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("head");
        QTest::addColumn<bool>("more");
        const Field utf8 = field(SQL_VARYING, 32000, 0, 4);
        const Field blob = field(SQL_BLOB, 8, 0, 1);
        const Field binary = field(SQL_BLOB, 8, 0, 0);
        const auto text = [](const QString& s) { return varying(s.toUtf8()); };
        QTest::newRow("short") << utf8 << text(QStringLiteral("krótki")) << 10 << QStringLiteral("krótki") << false;
        QTest::newRow("exactly the limit") << utf8 << text(QStringLiteral("krótki")) << 6 << QStringLiteral("krótki")
                                           << false;
        QTest::newRow("CR LF") << utf8 << text(QStringLiteral("pierwsza linia\r\ndruga")) << 100
                               << QStringLiteral("pierwsza linia") << true;
        QTest::newRow("line separator") << utf8 << text(QStringLiteral("a\u2028b")) << 100 << QStringLiteral("a")
                                        << true;
        // Counts characters, not bytes: 1000 of the 2000 two-byte letters.
        QTest::newRow("two-byte letters") << utf8 << text(QString(2000, QChar(u'ż'))) << 1000
                                          << QString(1000, QChar(u'ż')) << true;
        QTest::newRow("surrogate pair at the cut") << utf8 << text(QStringLiteral("ab😀c")) << 3
                                                   << QStringLiteral("ab") << true;
        QTest::newRow("text BLOB of megabytes") << blob << QByteArray(3'000'000, 'y') << 1000 << QString(1000, 'y')
                                                << true;
        // For a binary value the limit applies to the hex text: 1000 digits cover 500 bytes.
        QTest::newRow("binary, long") << binary << QByteArray(2000, '\x0f') << 1000
                                      << QStringLiteral("0F").repeated(500) << true;
        QTest::newRow("binary, short") << binary << QByteArray::fromHex("00FF") << 1000 << QStringLiteral("00FF")
                                       << false;
        QTest::newRow("number") << field(SQL_LONG, 4) << raw<qint32>(2147483647) << 3 << QStringLiteral("214")
                                << true;
        // With no room at all the head is empty, and these rows expect more to be false.
        QTest::newRow("no room") << utf8 << text(QStringLiteral("a")) << 0 << QString() << false;
    }
    void head()
    {
        QFETCH(Field, f);
        QFETCH(QByteArray, value);
        QFETCH(int, maxLength);
        const auto codec = Bibl::TextCodec::open(QStringLiteral("UTF8"));
        const db::RowStore store = storeRow(f, value, false);
        // more starts false, so only rows where head sets it expect true.
        bool more = false;
        QTEST(db::ValueText(QLocale(QLocale::Polish)).head(f, store.value(0, 2), *codec, maxLength, &more), "head");
        QTEST(more, "more");
    }

    void nullHasNoHead()
    {
        const auto codec = Bibl::TextCodec::open(QStringLiteral("UTF8"));
        const Field f = field(SQL_VARYING, 20, 0, 4);
        // Starts as true, so the check below shows that head clears it for a NULL.
        bool more = true;
        QCOMPARE(db::ValueText().head(f, storeRow(f, QByteArray(), true).value(0, 2), *codec, 10, &more), QString());
        QVERIFY(!more);
    }
};

// Runs under a QCoreApplication, because nothing here needs widgets.
QTEST_GUILESS_MAIN(TestValueText)

#include "tst_valuetext.moc"
