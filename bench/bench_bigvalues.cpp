// Big values on the page "Testuj", each against a small one in the same run:
//  (a) repainting the grid with a screen of 5 MB values against a screen of
//      100-character values (target: at most 2);
//  (b) pasting a 1 MB statement line without spaces into the query box
//      against pasting 1 KB of the same;
//  (c) for reference, "Zapytaj" to the first screen painted for both tables
//      (this includes reading every value whole from the engine).
// Rounds alternate between the two sides so that both see the same machine
// load; the figures are medians with their min-max.
//
//   bench_bigvalues DATABASE [ROUNDS]   (DATABASE: a local file with the
//   tables DUZE and MALE that scripts/bench-bigvalues.sh makes)
#include "core/common/Bibl.h"
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"
#include "support/Figures.h"
#include "support/Fixtures.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using bench::Figures;

double timed(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// A window on the page "Testuj", connected to the database.
std::unique_ptr<TfrmLaczIb> openWindow(const Bibl::Places& places, const QString& database)
{
    auto w = std::make_unique<TfrmLaczIb>(places);
    w->resize(800, 600);
    w->show();
    w->PageControl2->setCurrentWidget(w->TabSheet1);
    QCoreApplication::processEvents();
    w->baza.DatabaseName = database;
    w->baza.setParams(db::LoadConnectionParams(places));
    w->baza.Open();
    return w;
}

// "Zapytaj" with the statement, then the event loop's layout and a paint of
// the grid.
void pressAndShow(TfrmLaczIb& w, const QString& sql)
{
    w.queryMem->setPlainText(sql);
    w.ZapytajBtnClick();
    // The statement's outcome is a posted event, which wakes the loop.
    while (w.Waiting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    w.DBGrid1->viewport()->repaint();
    if (w.dsKarty.rowCount() == 0)
        throw Bibl::Error(QStringLiteral("no rows for %1").arg(sql));
}

// What the grid shows of the first row's big value: proof that the screen
// holds the values it is meant to.
qsizetype valueBytes(TfrmLaczIb& w)
{
    return static_cast<qsizetype>(w.dsKarty.selectionText({w.dsKarty.index(0, 1)}).toUtf8().size());
}

// Medians with min-max, their ratio, and the min-max of the rounds' own
// ratios (each round measures both sides).
void print(const char* what, const Figures& big, const Figures& small, const char* target)
{
    const Figures ratios = bench::roundRatios(big, small);
    std::printf("%s: %.2f ms (%.2f-%.2f) vs %.2f ms (%.2f-%.2f): ratio of medians %.2f, per round %.2f-%.2f%s\n",
                what, big.median(), big.min(), big.max(), small.median(), small.min(), small.max(),
                big.median() / small.median(), ratios.min(), ratios.max(), target);
}

void run(const Bibl::Places& places, const QString& database, int rounds)
{
    const QString bigSql = QStringLiteral("select * from duze order by id");
    const QString smallSql = QStringLiteral("select * from male order by id");
    auto big = openWindow(places, database);
    auto small = openWindow(places, database);

    // (c) and the warm-up: fonts, glyph caches, the engine's page cache.
    Figures pressBig, pressSmall;
    for (int i = 0; i < std::max(3, rounds / 5); ++i) {
        pressBig.add(timed([&] { pressAndShow(*big, bigSql); }));
        pressSmall.add(timed([&] { pressAndShow(*small, smallSql); }));
    }
    std::printf("screen: %d rows of %d columns shown; first value %.1f MB vs %lld bytes (as copied)\n",
                big->dsKarty.rowCount(), big->dsKarty.columnCount(), double(valueBytes(*big)) / 1e6,
                static_cast<long long>(valueBytes(*small)));

    // (a) A full repaint of the grid's viewport, as an expose or a scroll
    // back to the same place does.
    Figures paintBig, paintSmall;
    for (int i = 0; i < rounds; ++i) {
        const auto one = [&](TfrmLaczIb& w, Figures& f) { f.add(timed([&] { w.DBGrid1->viewport()->repaint(); })); };
        if (i % 2) {
            one(*big, paintBig);
            one(*small, paintSmall);
        } else {
            one(*small, paintSmall);
            one(*big, paintBig);
        }
    }
    print("(a) grid repaint, 5 MB values vs 100-character values", paintBig, paintSmall, ", target <= 2");

    // (b) A line without spaces or other break opportunities, Polish
    // letters among ASCII.
    const QString unit = QStringLiteral("Zażółćgęśląjaźń0123456789");
    const auto line = [&](qsizetype size) {
        QString s;
        s.reserve(size);
        while (s.size() < size)
            s.append(unit);
        s.truncate(size);
        return s;
    };
    const QString pasteBig = line(1024 * 1024);
    const QString pasteSmall = line(1024);
    QPlainTextEdit* box = small->queryMem;
    box->setFocus();
    Figures paste1M, paste1K;
    const auto paste = [&](const QString& text, Figures& f) {
        box->clear();
        QGuiApplication::clipboard()->setText(text);
        QCoreApplication::processEvents();
        f.add(timed([&] {
            box->paste();
            QCoreApplication::processEvents();
            box->viewport()->repaint();
        }));
        if (box->document()->characterCount() != text.size() + 1)
            throw Bibl::Error(QStringLiteral("the query box holds %1 characters, not %2")
                                  .arg(box->document()->characterCount() - 1)
                                  .arg(text.size()));
    };
    paste(pasteSmall, paste1K); // warm-up
    paste1K = Figures();
    for (int i = 0; i < rounds; ++i) {
        if (i % 2) {
            paste(pasteBig, paste1M);
            paste(pasteSmall, paste1K);
        } else {
            paste(pasteSmall, paste1K);
            paste(pasteBig, paste1M);
        }
    }
    print("(b) paste into the query box, 1 MB line vs 1 KB line", paste1M, paste1K, "");
    print("(c) \"Zapytaj\" to first screen, 5 MB values vs 100-character values (reads every value whole)", pressBig,
          pressSmall, ", reference");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATABASE [ROUNDS]\n", argv[0]);
        return 2;
    }
    Bibl::Startup startup(argc, argv);
    QTemporaryDir dir;
    Bibl::Places places = Bibl::Places::ofThisProgram();
    // The embedded engine checks no password.
    places.connectionSettingsPath = testing::writeConnectionSettings(dir.path(), QStringLiteral("SYSDBA"), QString());
    try {
        run(places, QString::fromLocal8Bit(argv[1]), argc > 2 ? std::max(3, std::atoi(argv[2])) : 15);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_bigvalues: %s\n", e.what());
        return 1;
    }
    return 0;
}
