// How long the window's event loop stands still while the window waits on
// the network: a 10 ms timer on the window's thread records the longest gap
// between its ticks (testing::EventLoopWatchdog) from the press to the
// outcome, message boxes answered as they show. Each case runs several
// rounds; printed as the median (min-max) of the rounds' longest gaps.
//
// bench_waits DATABASE [ROUNDS]  good connect (+ disconnect), the first
//                                screen of 1,000,000 rows and scrolling to
//                                their end, and a connect to a loopback
//                                server that never answers
// bench_waits --echo [ROUNDS]    an echo nobody answers (4 s time-out); run
//                                it where echoes to 127.0.0.1 are ignored
//                                (scripts/bench-waits.sh makes a namespace)
#include "core/common/Bibl.h"
#include "core/net/Ping.h"
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"
#include "support/BoxAnswerer.h"
#include "support/Figures.h"
#include "support/Fixtures.h"
#include "support/Waits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

using bench::BoxAnswerer;

constexpr int kMillion = 1000000;

// The longest stall from the press to the outcome, in ms.
double stallOfPress(TfrmLaczIb& w, QAbstractButton* button, const std::function<bool()>& done)
{
    testing::EventLoopWatchdog watchdog;
    QTest::qWait(30); // a few ticks first
    watchdog.restart();
    button->click();
    if (!QTest::qWaitFor(done, 60000)) {
        std::fprintf(stderr, "no outcome within a minute\n");
        std::exit(1);
    }
    Q_UNUSED(w);
    return double(watchdog.maxGapMs());
}

void print(const char* what, const bench::Figures& f)
{
    std::printf("%-44s longest stall %s ms (median (min-max) of %zu rounds; target <= 50)\n", what,
                f.text(0).c_str(), f.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATABASE|--echo [ROUNDS]\n", argv[0]);
        return 2;
    }
    Bibl::Startup startup(argc, argv);
    const int rounds = argc > 2 ? std::clamp(atoi(argv[2]), 1, 100) : 5;
    BoxAnswerer answerer;
    startup.application().installEventFilter(&answerer);
    QTemporaryDir dir;
    Bibl::Places places = Bibl::Places::ofThisProgram();
    places.connectionSettingsPath = testing::writeConnectionSettings(dir.path(), QStringLiteral("SYSDBA"),
                                                                     qEnvironmentVariable("BENCH_PASSWORD"));
    TfrmLaczIb w(places);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return 1;
    const auto idle = [&w] { return !w.Waiting(); };

    if (qstrcmp(argv[1], "--echo") == 0) {
        w.PageControl2->setCurrentWidget(w.TabSheet2);
        w.HostEdit->setText(QStringLiteral("127.0.0.1"));
        bench::Figures echo;
        for (int i = 0; i < rounds; ++i)
            echo.add(stallOfPress(w, w.PingButton, [&w] { return w.PingButton->isEnabled(); }));
        if (!w.DisplayMemo->toPlainText().contains(QStringLiteral("Nie można"))) {
            std::fprintf(stderr, "the echo was answered: %s\n", qPrintable(w.DisplayMemo->toPlainText()));
            return 1;
        }
        print("echo nobody answers (4 s):", echo);
        return 0;
    }

    const QString database = QString::fromLocal8Bit(argv[1]);
    bench::Figures good, disconnect;
    for (int i = 0; i < rounds; ++i) {
        w.fned->setText(database);
        good.add(stallOfPress(w, w.Button3, idle));
        if (!w.baza.Connected()) {
            std::fprintf(stderr, "the window did not connect to %s\n", argv[1]);
            return 1;
        }
        disconnect.add(stallOfPress(w, w.Button4, idle));
    }
    print("good connect:", good);
    print("disconnect:", disconnect);

    // A million rows made by the server from its own tables, none read from
    // a table of the test: the first screen, then the grid scrolled to the
    // end, a chunk at a time as the view asks for them.
    w.fned->setText(database);
    w.Button3->click();
    if (!QTest::qWaitFor(idle, 60000) || !w.baza.Connected()) {
        std::fprintf(stderr, "the window did not connect to %s\n", argv[1]);
        return 1;
    }
    w.PageControl2->setCurrentWidget(w.TabSheet1);
    w.queryMem->setPlainText(QStringLiteral("select first %1 a.rdb$type_name, b.rdb$type, c.rdb$field_name "
                                            "from rdb$types a, rdb$types b, rdb$types c")
                                 .arg(kMillion));
    bench::Figures firstScreen, scrolling;
    for (int i = 0; i < rounds; ++i) {
        firstScreen.add(stallOfPress(w, w.ZapytajBtn, idle));
        testing::EventLoopWatchdog watchdog;
        QScrollBar* bar = w.DBGrid1->verticalScrollBar();
        QElapsedTimer clock;
        clock.start();
        // Bounded: ten steps a chunk, ten minutes at the most. The watchdog's
        // timer wakes every wait for events.
        for (int step = 0; step < 10 * kMillion / db::TIBQuery::BufferChunks && clock.elapsed() < 600000; ++step) {
            if (!w.dsKarty.canFetchMore(QModelIndex()))
                break;
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
            // The rows come from the worker, in a large result at most once
            // a frame; the watchdog's timer wakes the loop.
            while ((w.RowsAwaited() || w.Waiting()) && clock.elapsed() < 600000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (w.dsKarty.rowCount() != kMillion) {
            std::fprintf(stderr, "scrolling reached %d rows (last box: %s; open %d, at the end %d)\n",
                         w.dsKarty.rowCount(), qPrintable(answerer.lastText()), int(w.IBQuery.Active()),
                         int(w.IBQuery.eof()));
            return 1;
        }
        scrolling.add(double(watchdog.maxGapMs()));
    }
    print("first screen of 1,000,000 rows:", firstScreen);
    print("scrolling to the end of them:", scrolling);
    w.Button4->click();
    (void)QTest::qWaitFor(idle, 60000);

    // The shortest time-out the settings take: the client gives up after
    // it, the window shows the limit's message.
    testing::WriteBytes(places.connectionSettingsPath,
                        testing::FileBytes(places.connectionSettingsPath) + QByteArray("connect_timeout=1\n"));
    testing::SilentServer silent;
    bench::Figures silentConnect;
    for (int i = 0; i < rounds; ++i) {
        w.fned->setText(QStringLiteral("127.0.0.1/%1:/brak/baza.fb").arg(silent.port()));
        silentConnect.add(stallOfPress(w, w.Button3, idle));
    }
    print("connect to a server that never answers:", silentConnect);
    return 0;
}
