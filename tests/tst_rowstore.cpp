// The rows of a result as they are kept, without a server: chunks handed
// over as a cursor hands them (a first screen, the same chunk completed,
// further chunks), and every row and value found again across their seams.
#include "core/db/RowStore.h"

#include <QTest>

#include <cstring>

namespace {

db::Field field(short type, short len)
{
    db::Field f;
    f.sqlType = type;
    f.sqlLen = len;
    return f;
}

const db::Field kId = field(SQL_LONG, 4);
const db::Field kText = field(SQL_VARYING, 300);

char letter(int k)
{
    return static_cast<char>('a' + k % 26);
}

// Row k: its number, and a text of k % 300 bytes, NULL for every seventh.
void addRow(db::ChunkBuilder& builder, int k)
{
    builder.beginRow();
    const qint32 id = k;
    builder.addValue(kId, reinterpret_cast<const char*>(&id));
    if (k % 7 == 0) {
        builder.addNull(1);
        return;
    }
    QByteArray value(2 + k % 300, letter(k));
    const auto n = static_cast<unsigned short>(k % 300);
    std::memcpy(value.data(), &n, sizeof n);
    builder.addValue(kText, value.constData());
}

void checkRow(const db::RowStore& store, int k)
{
    const db::ValueRef id = store.value(k, 0);
    QVERIFY(!id.isNull());
    qint32 read = 0;
    std::memcpy(&read, id.data, sizeof read);
    QCOMPARE(read, k);
    const db::ValueRef text = store.value(k, 1);
    QCOMPARE(text.isNull(), k % 7 == 0);
    if (!text.isNull())
        QCOMPARE(QByteArray(text.data, static_cast<qsizetype>(text.size)), QByteArray(k % 300, letter(k)));
}

} // namespace

class TestRowStore : public QObject {
    Q_OBJECT

private slots:
    void chunksAsACursorHandsThemOver_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("within the first screen") << 40;
        QTest::newRow("one full chunk") << db::kChunkRows;
        QTest::newRow("chunks and a tail") << 2 * db::kChunkRows + 500;
    }
    void chunksAsACursorHandsThemOver()
    {
        QFETCH(int, rows);
        db::ChunkBuilder builder;
        builder.start(2);
        db::RowStore store({kId, kText});
        // A result without rows gives an empty chunk.
        store.add(builder.chunk());
        QCOMPARE(store.rowCount(), qsizetype(0));
        int k = 0;
        // A first screen of 100 rows, then up to the end of each chunk.
        for (int wanted = 100; k < rows; wanted = db::kChunkRows) {
            if (builder.full())
                builder.next();
            while (k < rows && builder.rows() < wanted)
                addRow(builder, k++);
            const db::RowChunk chunk = builder.chunk();
            QCOMPARE(chunk.firstRow() + chunk.rows(), qsizetype(k));
            store.add(builder.chunk());
            QCOMPARE(store.rowCount(), qsizetype(k));
        }
        for (int r = 0; r < rows; ++r)
            checkRow(store, r);
        const size_t held = store.bytesHeld();
        QVERIFY(held >= static_cast<size_t>(rows) * (1 + 4 + sizeof(uint32_t)));
        // The last chunk handed again replaces itself.
        store.add(builder.chunk());
        QCOMPARE(store.rowCount(), qsizetype(rows));
        checkRow(store, rows - 1);
    }
};

QTEST_GUILESS_MAIN(TestRowStore)

#include "tst_rowstore.moc"
