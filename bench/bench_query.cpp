// The query page against a bare fetch loop through the client library, in
// the same run and on the same attachment: time to fetch every row, time
// from "Zapytaj" to the first screen of rows, memory held for the rows, and
// Firebird's own isql printing the rows to /dev/null for reference.
//
//   bench_query TABLE TARGET... (TARGET: a TCP path host/port:file or a
//   local file for the embedded engine); BENCH_PASSWORD is SYSDBA's password.
#include "core/db/FbHandles.h"
#include "core/common/Bibl.h"
#include "gui/common/Notice.h"
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"
#include "support/Figures.h"
#include "support/Fixtures.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Counts the grid's paints, to be sure a measured round ends with the rows
// on the screen.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

size_t heapInUse()
{
#ifdef __GLIBC__
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#else
    return 0;
#endif
}

// The baseline: prepare, execute and fetch into the one XSQLDA buffer,
// nothing converted or kept.
struct BareResult {
    double seconds = 0;
    size_t rows = 0;
};

// A statement prepared and executed straight through the client, fetching
// into one XSQLDA buffer: the baseline the model is measured against.
class BareCursor {
public:
    BareCursor(db::TIBDatabase& database, db::TIBTransaction& transaction, const QByteArray& sql, bool nullable)
        : database_(database), sqlda_(XSQLDA_LENGTH(8)), buffer_(1024), ind_(8)
    {
        const db::FbApi& fb = db::client();
        db::Status st;
        fb.isc_dsql_allocate_statement(&st, database.handle(), &stmt_);
        st.check();
        out_ = reinterpret_cast<XSQLDA*>(sqlda_.data());
        out_->version = SQLDA_VERSION1;
        out_->sqln = 8;
        fb.isc_dsql_prepare(&st, transaction.handle(), &stmt_, 0, sql.constData(), database.sqlDialect(), out_);
        st.check();
        size_t words = 0;
        for (int i = 0; i < out_->sqld; ++i) {
            XSQLVAR& v = out_->sqlvar[i];
            v.sqldata = reinterpret_cast<ISC_SCHAR*>(buffer_.data() + words);
            v.sqlind = &ind_[static_cast<size_t>(i)];
            if (nullable)
                v.sqltype = static_cast<short>(v.sqltype | 1);
            words += (static_cast<size_t>(v.sqllen) + 2 + 7) / 8;
        }
        fb.isc_dsql_execute(&st, transaction.handle(), &stmt_, database.sqlDialect(), nullptr);
        st.check();
    }
    ~BareCursor()
    {
        db::Status st;
        db::client().isc_dsql_free_statement(&st, &stmt_, DSQL_drop);
        stmt_.release();
    }

    // False at the end of the result.
    bool fetch()
    {
        db::Status st;
        const ISC_STATUS rc = db::client().isc_dsql_fetch(&st, &stmt_, database_.sqlDialect(), out_);
        if (rc == 100)
            return false;
        if (rc)
            st.raise();
        return true;
    }
    const XSQLDA& row() const { return *out_; }

private:
    db::TIBDatabase& database_;
    db::StmtHandle stmt_;
    std::vector<char> sqlda_;
    std::vector<qint64> buffer_;
    std::vector<short> ind_;
    XSQLDA* out_ = nullptr;
};

BareResult bareLoop(db::TIBDatabase& database, db::TIBTransaction& transaction, const QByteArray& sql,
                    size_t maxRows)
{
    transaction.startTransaction();
    QElapsedTimer timer;
    timer.start();
    BareResult r;
    {
        BareCursor cursor(database, transaction, sql, false);
        while (r.rows < maxRows && cursor.fetch())
            ++r.rows;
    }
    r.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return r;
}

// The bytes of the values of every row: fixed sizes as stored by the
// server, VARCHARs at their real length, NULLs nothing.
size_t valueBytesOf(db::TIBDatabase& database, db::TIBTransaction& transaction, const QByteArray& sql)
{
    // The query's close has ended the transaction.
    transaction.startTransaction();
    BareCursor cursor(database, transaction, sql, true);
    size_t bytes = 0;
    while (cursor.fetch()) {
        const XSQLDA& out = cursor.row();
        for (int i = 0; i < out.sqld; ++i) {
            const XSQLVAR& v = out.sqlvar[i];
            if (*v.sqlind < 0)
                continue;
            if ((v.sqltype & ~1) == SQL_VARYING)
                bytes += *reinterpret_cast<const unsigned short*>(v.sqldata);
            else
                bytes += static_cast<size_t>(v.sqllen);
        }
    }
    return bytes;
}

double isqlSeconds(const QString& target, const QString& password, const QString& sql)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("WIN1250"),
                                         QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                                         password, target});
    p.write((sql + QStringLiteral(";\n")).toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(600000))
        p.kill();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

void benchTarget(const Bibl::Places& places, const QString& label, const QString& target, const QString& password,
                 const QString& table)
{
    const QString sql = QStringLiteral("select * from %1").arg(table);
    const QByteArray sql8 = sql.toLatin1();
    TfrmLaczIb w(places);
    w.resize(800, 600);
    w.show();
    w.PageControl2->setCurrentWidget(w.TabSheet1);
    QCoreApplication::processEvents();
    w.baza.DatabaseName = target;
    w.baza.setParams(db::LoadConnectionParams(places));
    w.baza.Open();
    w.queryMem->setPlainText(sql);

    // Warm-up: the server's page cache, the client's first calls and the
    // grid's first paint (fonts, glyph caches).
    bareLoop(w.baza, w.IBTransaction, sql8, 2000);
    w.ZapytajBtnClick();
    QCoreApplication::processEvents();
    w.IBQuery.Close();
    QCoreApplication::processEvents();

    // From the press to the first screen, against prepare + execute + the
    // first 1000 rows of the bare loop.
    constexpr int kRounds = 21;
    bench::Figures bareFirst, pressFirst, pressAgain, firstQuery, firstReset, firstRest, firstEvents;
    struct Press {
        double total = 0; // to the first screen painted
        double query = 0; // to the model's reset for the new rows: the query read its first rows
        double reset = 0; // the model's reset
        double handler = 0; // "Zapytaj"'s handler as a whole
    };
    PaintCounter counter;
    w.DBGrid1->viewport()->installEventFilter(&counter);
    // Where the press's time goes, taken from the model's own signals: the
    // last reset of a press is the one that shows the new rows.
    QElapsedTimer pressTimer;
    double resetStart = 0, resetEnd = 0;
    QObject::connect(&w.dsKarty, &QAbstractItemModel::modelAboutToBeReset,
                     [&] { resetStart = static_cast<double>(pressTimer.nsecsElapsed()) / 1e9; });
    QObject::connect(&w.dsKarty, &QAbstractItemModel::modelReset,
                     [&] { resetEnd = static_cast<double>(pressTimer.nsecsElapsed()) / 1e9; });
    // The press, then the event loop's turn: the delayed layout and the
    // repaint that puts the first rows on the screen.
    const auto pressAndShow = [&] {
        const int before = counter.paints;
        pressTimer.start();
        w.ZapytajBtnClick();
        Press p;
        p.handler = static_cast<double>(pressTimer.nsecsElapsed()) / 1e9;
        QCoreApplication::processEvents();
        if (counter.paints == before)
            w.DBGrid1->viewport()->repaint();
        p.total = static_cast<double>(pressTimer.nsecsElapsed()) / 1e9;
        if (counter.paints == before || w.dsKarty.rowCount() == 0)
            throw Bibl::Error(QStringLiteral("the grid was not painted"));
        p.query = resetStart;
        p.reset = resetEnd - resetStart;
        return p;
    };
    for (int i = 0; i < kRounds; ++i) {
        // No other cursor open on the attachment, for the bare loop as for
        // the first press.
        w.IBQuery.Close();
        QCoreApplication::processEvents();
        bareFirst.add(bareLoop(w.baza, w.IBTransaction, sql8, 1000).seconds);
        const Press first = pressAndShow();
        pressFirst.add(first.total);
        firstQuery.add(first.query);
        firstReset.add(first.reset);
        firstRest.add(first.handler - first.query - first.reset);
        firstEvents.add(first.total - first.handler);
        // A press with the previous result still shown closes it first.
        pressAgain.add(pressAndShow().total);
    }
    w.IBQuery.Close();

    // Every row: the bare loop against the press plus fetching through the
    // model with the grid attached, as scrolling to the end does.
    constexpr int kFullRounds = 3;
    bench::Figures bareAll, modelAll;
    size_t rows = 0, modelBytes = 0, heapDelta = 0;
    for (int i = 0; i < kFullRounds; ++i) {
        const BareResult b = bareLoop(w.baza, w.IBTransaction, sql8, SIZE_MAX);
        rows = b.rows;
        bareAll.add(b.seconds);
        w.IBQuery.Close();
        const size_t heapBefore = heapInUse();
        QElapsedTimer t;
        t.start();
        w.ZapytajBtnClick();
        // Bounded by the table's size: one chunk per call.
        for (size_t k = 0; k <= rows / db::TIBQuery::BufferChunks + 1 && w.dsKarty.canFetchMore(QModelIndex()); ++k)
            w.dsKarty.fetchMore(QModelIndex());
        modelAll.add(static_cast<double>(t.nsecsElapsed()) / 1e9);
        if (static_cast<size_t>(w.dsKarty.rowCount()) != rows)
            throw Bibl::Error(QStringLiteral("the model holds %1 rows of %2").arg(w.dsKarty.rowCount()).arg(rows));
        modelBytes = w.IBQuery.bufferBytes();
        heapDelta = heapInUse() - heapBefore;
        w.IBQuery.Close();
    }
    const size_t valueBytes = valueBytesOf(w.baza, w.IBTransaction, sql8);
    w.baza.Close();
    const double isql = isqlSeconds(target, password, sql);

    const double bf = bareFirst.median(), pf = pressFirst.median(), pa = pressAgain.median();
    const double fq = firstQuery.median(), fr = firstReset.median(), fo = firstRest.median(), fe = firstEvents.median();
    const double ba = bareAll.median(), ma = modelAll.median();
    std::printf("\n== %s (%s), %zu rows\n", qPrintable(label), qPrintable(target), rows);
    std::printf("first screen: bare prepare+execute+1000 rows %.2f ms; press to first screen %.2f ms "
                "(ratio %.3f, target <= 1.10); press replacing a shown result %.2f ms (ratio %.3f)\n",
                bf * 1e3, pf * 1e3, pf / bf, pa * 1e3, pa / bf);
    std::printf("  of which (medians, first press) the handler up to the model's reset (the query: prepare, execute, "
                "first %d rows kept) %.2f ms; the model's reset %.2f ms; the rest of the handler %.2f ms; "
                "the event loop's layout and paint %.2f ms\n",
                db::TIBQuery::kFirstRows, fq * 1e3, fr * 1e3, fo * 1e3, fe * 1e3);
    std::printf("all rows: bare loop %.3f s; through the model with the grid %.3f s (ratio %.3f, target <= 1.25)\n",
                ba, ma, ma / ba);
    std::printf("memory: values %.1f MB; model's buffer %.1f MB (ratio %.3f, target <= 1.5); "
                "heap growth incl. the grid %.1f MB (ratio %.3f)\n",
                double(valueBytes) / 1e6, double(modelBytes) / 1e6, double(modelBytes) / double(valueBytes),
                double(heapDelta) / 1e6, double(heapDelta) / double(valueBytes));
    std::printf("isql-fb printing all rows to /dev/null: %.3f s (ratio to the bare loop %.2f)\n", isql, isql / ba);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TABLE TARGET...\n", argv[0]);
        return 2;
    }
    Bibl::Startup startup(argc, argv);
    const QString password = qEnvironmentVariable("BENCH_PASSWORD");
    QTemporaryDir dir;
    Bibl::Places places = Bibl::Places::ofThisProgram();
    places.connectionSettingsPath = testing::writeConnectionSettings(dir.path(), QStringLiteral("SYSDBA"), password);
    try {
        for (int i = 2; i < argc; ++i) {
            const QString target = QString::fromLocal8Bit(argv[i]);
            benchTarget(places,
                        target.contains(QLatin1Char(':')) ? QStringLiteral("TCP loopback") : QStringLiteral("embedded"),
                        target, password, QString::fromLocal8Bit(argv[1]));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_query: %s\n", e.what());
        return 1;
    }
    return 0;
}
