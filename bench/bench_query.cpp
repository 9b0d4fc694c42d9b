// The query page against a bare fetch loop through the client library, in
// the same run and on the same attachment: time to fetch every row, time
// from "Zapytaj" to the first screen of rows, scrolling the grid to the end
// with the event loop running and painting, memory held for the rows, and
// Firebird's own isql printing the rows to /dev/null for reference. The
// baseline of every fetch figure is the fastest loop the client offers: its
// object interface fetching into one message buffer (IResultSet::fetchNext);
// the older C API loop (isc_dsql_fetch into an XSQLDA) is printed beside it.
// Rounds are interleaved, their order alternating; figures are medians with
// min-max.
//
//   bench_query TABLE TARGET... (TARGET: a TCP path host/port:file or a
//   local file for the embedded engine); BENCH_PASSWORD is SYSDBA's password.
#include "core/db/FbHandles.h"
#include "core/db/FbObjects.h"
#include "core/common/Bibl.h"
#include "gui/common/Notice.h"
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"
#include "support/Figures.h"
#include "support/Fixtures.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <thread>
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

// The same through the object interface: prepare, open and fetch into one
// message buffer, nothing converted or kept.
BareResult objectLoop(db::TIBDatabase& database, db::TIBTransaction& transaction, const QByteArray& sql,
                      size_t maxRows)
{
    transaction.startTransaction();
    Firebird::IAttachment* attachment = database.attachment();
    Firebird::ITransaction* tra = transaction.transaction();
    if (!attachment || !tra)
        throw Bibl::Error(QStringLiteral("the client has no object interface"));
    QElapsedTimer timer;
    timer.start();
    BareResult r;
    {
        db::FbStatus st(db::clientMaster());
        db::FbRef<Firebird::IStatement> stmt(attachment->prepare(&st, tra, static_cast<unsigned>(sql.size()),
                                                                 sql.constData(), database.sqlDialect(),
                                                                 Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        st.check();
        db::FbRef<Firebird::IMessageMetadata> meta(stmt->getOutputMetadata(&st));
        st.check();
        const unsigned length = meta->getMessageLength(&st);
        st.check();
        std::vector<qint64> buffer(length / sizeof(qint64) + 1);
        db::FbRef<Firebird::IResultSet> results(stmt->openCursor(&st, tra, nullptr, nullptr, meta.get(), 0));
        st.check();
        while (r.rows < maxRows) {
            const int rc = results->fetchNext(&st, buffer.data());
            if (rc == Firebird::IStatus::RESULT_NO_DATA)
                break;
            if (rc != Firebird::IStatus::RESULT_OK)
                st.raise();
            ++r.rows;
        }
        results->close(&st);
        st.check();
        results.take();
        stmt->free(&st);
        st.check();
        stmt.take();
    }
    r.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return r;
}

// Runs the window's event loop until what it waits for (the statement, a
// chunk of rows) has come; the outcome is a posted event, which wakes it.
void awaitOutcome(TfrmLaczIb& w)
{
    while (w.Waiting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs the window's event loop while the grid awaits rows it asked for
// (they come from the worker, in a large result at most once a frame); the
// outcome and the frame's timer wake it.
void awaitRows(TfrmLaczIb& w)
{
    QElapsedTimer clock;
    clock.start();
    while ((w.RowsAwaited() || w.Waiting()) && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Closes the result here, on the window's thread, once nothing is read for
// it on the worker (not even ahead): the bare loops then have the attachment
// to themselves.
void closeQuery(TfrmLaczIb& w)
{
    while (w.Waiting() || w.ReadingAhead())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    w.IBQuery.Close();
}

// "Zapytaj", then every row fetched through the model with the grid
// attached; returns the seconds and checks the row count.
double modelAllRows(TfrmLaczIb& w, size_t rows)
{
    closeQuery(w);
    QElapsedTimer t;
    t.start();
    // The model's own throughput, the grid attached but not painting (the
    // window paints after every chunk that comes, and on a machine of two
    // cores that shares them with the server, those paints slow the fetch on
    // the worker): painting while rows come is the scrolling figure.
    w.DBGrid1->setUpdatesEnabled(false);
    w.ZapytajBtnClick();
    awaitOutcome(w);
    // Bounded by the table's size: one chunk per call.
    for (size_t k = 0; k <= rows / db::TIBQuery::BufferChunks + 1 && w.dsKarty.canFetchMore(QModelIndex()); ++k) {
        w.dsKarty.fetchMore(QModelIndex());
        awaitRows(w);
    }
    const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    w.DBGrid1->setUpdatesEnabled(true);
    if (static_cast<size_t>(w.dsKarty.rowCount()) != rows)
        throw Bibl::Error(QStringLiteral("the model holds %1 rows of %2").arg(w.dsKarty.rowCount()).arg(rows));
    return seconds;
}

// "Zapytaj" on the first rows of the table, then the grid's scroll bar
// dragged to its end again and again, the event loop running (the view asks
// the model for more rows and paints) until every row is in.
double scrollToEnd(TfrmLaczIb& w, const QString& table, size_t rows)
{
    closeQuery(w);
    QCoreApplication::processEvents();
    w.queryMem->setPlainText(QStringLiteral("select first %1 * from %2").arg(rows).arg(table));
    QElapsedTimer t;
    t.start();
    w.ZapytajBtnClick();
    awaitOutcome(w);
    QCoreApplication::processEvents();
    QScrollBar* bar = w.DBGrid1->verticalScrollBar();
    for (size_t k = 0; k <= 10 * (rows / db::TIBQuery::BufferChunks + 10) && w.dsKarty.canFetchMore(QModelIndex());
         ++k) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        awaitRows(w);
    }
    const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    if (static_cast<size_t>(w.dsKarty.rowCount()) != rows)
        throw Bibl::Error(QStringLiteral("scrolling reached %1 rows of %2").arg(w.dsKarty.rowCount()).arg(rows));
    closeQuery(w);
    return seconds;
}

void printFigures(const char* what, const bench::Figures& f, double scale, const char* unit)
{
    std::printf("  %s %.3f %s (%.3f-%.3f)\n", what, f.median() * scale, unit, f.min() * scale, f.max() * scale);
}

void printRatio(const char* what, const bench::Figures& a, const bench::Figures& b, const char* target)
{
    const bench::Figures r = bench::roundRatios(a, b);
    std::printf("  ratio %s: %s%s%s\n", what, r.text(3).c_str(), *target ? ", target " : "", target);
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
    awaitOutcome(w);
    QCoreApplication::processEvents();
    closeQuery(w);
    QCoreApplication::processEvents();

    // From the press to the first screen, against prepare + execute + the
    // first 1000 rows of the bare loop, and against equal work: the rows the
    // press reads (kFirstRows).
    constexpr int kRounds = 21;
    bench::Figures bareFirst, bareFirstEqual, pressFirst, pressAgain, firstQuery, firstReset, firstRest, firstEvents;
    struct Press {
        double total = 0; // to the first screen painted
        double query = 0; // to the model's reset for the new rows: the query read its first rows
        double reset = 0; // the model's reset
        double handler = 0; // "Zapytaj"'s handler and the statement's outcome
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
        awaitOutcome(w);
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
        closeQuery(w);
        QCoreApplication::processEvents();
        const auto bare = [&] {
            bareFirst.add(objectLoop(w.baza, w.IBTransaction, sql8, 1000).seconds);
            bareFirstEqual.add(objectLoop(w.baza, w.IBTransaction, sql8, db::TIBQuery::kFirstRows).seconds);
        };
        if (i % 2 == 0)
            bare();
        const Press first = pressAndShow();
        pressFirst.add(first.total);
        firstQuery.add(first.query);
        firstReset.add(first.reset);
        firstRest.add(first.handler - first.query - first.reset);
        firstEvents.add(first.total - first.handler);
        // A press with the previous result still shown closes it first.
        pressAgain.add(pressAndShow().total);
        closeQuery(w);
        QCoreApplication::processEvents();
        if (i % 2 == 1)
            bare();
    }
    closeQuery(w);

    // Every row: the bare loops against the press plus fetching through the
    // model with the grid attached, on the object interface and, in a second
    // window forced onto the C API, on the older path.
    Bibl::Places cApiPlaces = places;
    cApiPlaces.clientObjectInterface = false;
    TfrmLaczIb wc(cApiPlaces);
    wc.resize(800, 600);
    wc.show();
    wc.PageControl2->setCurrentWidget(wc.TabSheet1);
    wc.baza.DatabaseName = target;
    wc.baza.setParams(db::LoadConnectionParams(cApiPlaces));
    wc.baza.Open();
    wc.queryMem->setPlainText(sql);
    constexpr int kFullRounds = 5;
    bench::Figures bareAll, bareThreadAll, xsqldaAll, modelAll, modelCApiAll;
    size_t modelBytes = 0, heapDelta = 0;
    // The row count, unmeasured.
    size_t rows = objectLoop(w.baza, w.IBTransaction, sql8, SIZE_MAX).rows;
    w.IBTransaction.commit();
    for (int i = 0; i < kFullRounds; ++i) {
        const auto bares = [&] {
            bareAll.add(objectLoop(w.baza, w.IBTransaction, sql8, SIZE_MAX).seconds);
            w.IBTransaction.commit();
            // The same loop on a thread of its own, where the window's
            // worker fetches: what moving the client's calls off the
            // window's thread costs by itself.
            std::thread([&] {
                bareThreadAll.add(objectLoop(w.baza, w.IBTransaction, sql8, SIZE_MAX).seconds);
                w.IBTransaction.commit();
            }).join();
            xsqldaAll.add(bareLoop(w.baza, w.IBTransaction, sql8, SIZE_MAX).seconds);
            w.IBTransaction.commit();
        };
        const auto models = [&] {
            const size_t heapBefore = heapInUse();
            modelAll.add(modelAllRows(w, rows));
            modelBytes = w.IBQuery.bufferBytes();
            heapDelta = heapInUse() - heapBefore;
            closeQuery(w);
            modelCApiAll.add(modelAllRows(wc, rows));
            closeQuery(wc);
        };
        if (i % 2 == 0) {
            bares();
            models();
        } else {
            models();
            bares();
        }
    }
    wc.baza.Close();

    // Scrolling to the end, painting, at growing sizes: the ratio should not
    // grow with the rows.
    std::vector<size_t> sizes;
    for (size_t n : {size_t(10000), size_t(100000), size_t(1000000), size_t(3000000)})
        if (n <= rows)
            sizes.push_back(n);
    std::vector<bench::Figures> bareScroll(sizes.size()), scroll(sizes.size());
    constexpr int kScrollRounds = 5;
    for (int i = 0; i < kScrollRounds; ++i)
        for (size_t k = 0; k < sizes.size(); ++k) {
            const auto bare = [&] {
                bareScroll[k].add(objectLoop(w.baza, w.IBTransaction, sql8, sizes[k]).seconds);
                w.IBTransaction.commit();
            };
            if (i % 2 == 0)
                bare();
            scroll[k].add(scrollToEnd(w, table, sizes[k]));
            if (i % 2 == 1)
                bare();
        }

    const size_t valueBytes = valueBytesOf(w.baza, w.IBTransaction, sql8);
    w.baza.Close();
    const double isql = isqlSeconds(target, password, sql);

    std::printf("\n== %s (%s), %zu rows\n", qPrintable(label), qPrintable(target), rows);
    std::printf("first screen (%d rounds; the press reads %d rows):\n", kRounds, db::TIBQuery::kFirstRows);
    printFigures("bare prepare+execute+1000 rows (object interface)", bareFirst, 1e3, "ms");
    printFigures("bare prepare+execute+first-screen rows (equal work)", bareFirstEqual, 1e3, "ms");
    printFigures("press to first screen painted", pressFirst, 1e3, "ms");
    printFigures("press replacing a shown result", pressAgain, 1e3, "ms");
    printRatio("press / bare 1000 rows", pressFirst, bareFirst, "<= 1.10");
    printRatio("press / bare equal rows", pressFirst, bareFirstEqual, "");
    std::printf("  of which (medians, first press) query %.2f ms; model reset %.2f ms; rest of handler %.2f ms; "
                "event loop layout and paint %.2f ms\n",
                firstQuery.median() * 1e3, firstReset.median() * 1e3, firstRest.median() * 1e3,
                firstEvents.median() * 1e3);
    std::printf("all rows (%d rounds):\n", kFullRounds);
    printFigures("bare loop, object interface (baseline)", bareAll, 1, "s");
    printFigures("bare loop, C API (XSQLDA), for reference", xsqldaAll, 1, "s");
    printFigures("bare loop, object interface, on a thread of its own", bareThreadAll, 1, "s");
    printFigures("through the model with the grid, object interface", modelAll, 1, "s");
    printFigures("through the model with the grid, C API forced", modelCApiAll, 1, "s");
    printRatio("model / object-interface loop", modelAll, bareAll, "<= 1.10");
    printRatio("model on the C API / object-interface loop", modelCApiAll, bareAll, "");
    printRatio("C API loop / object-interface loop", xsqldaAll, bareAll, "");
    printRatio("loop on a thread of its own / object-interface loop", bareThreadAll, bareAll, "");
    std::printf("scrolling to the end, painting (%d rounds):\n", kScrollRounds);
    for (size_t k = 0; k < sizes.size(); ++k) {
        std::printf("  %zu rows: bare %.3f s, scrolling %.3f s (%.3f ms per 1000 rows)\n", sizes[k],
                    bareScroll[k].median(), scroll[k].median(),
                    scroll[k].median() * 1e3 / (double(sizes[k]) / 1000.0));
        printRatio("scrolling / object-interface loop", scroll[k], bareScroll[k], "<= 1.3, same at every size");
    }
    std::printf("memory: values %.1f MB; model's buffer %.1f MB (ratio %.3f, target <= 1.2); "
                "heap growth incl. the grid %.1f MB (ratio %.3f)\n",
                double(valueBytes) / 1e6, double(modelBytes) / 1e6, double(modelBytes) / double(valueBytes),
                double(heapDelta) / 1e6, double(heapDelta) / double(valueBytes));
    std::printf("isql-fb printing all rows to /dev/null: %.3f s (ratio to the object-interface loop %.2f)\n", isql,
                isql / bareAll.median());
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
