// Figures for the connection commands and the start-up, each as a ratio
// against a baseline measured in the same run:
//  (a) "Połącz" then "Rozłącz" through the window (notices answered at once)
//      against a bare attach and detach through the client library;
//  (b) process start to the first shown window, against a minimal Qt window;
//  (c) process start to the end of the first paint, against a separate
//      minimal Qt program, and for reference against that program showing
//      one label and one button.
// Usage: bench_connect DATABASE [ROUNDS]   (BENCH_PASSWORD is SYSDBA's
// password)
#include "core/db/FbClient.h"
#include "core/db/FbHandles.h"
#include "core/db/IBDatabase.h"
#include "core/common/Bibl.h"
#include "gui/common/Notice.h"
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"
#include "support/BoxAnswerer.h"
#include "support/Figures.h"
#include "support/Fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

using bench::BoxAnswerer;

double bareAttachDetach(const QString& database, const db::ConnectionParams& p)
{
    const db::FbApi& fb = db::loadClient(p.clientLibraries);
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    const auto add = [&](char item, const QByteArray& v) {
        dpb.append(item);
        dpb.append(char(v.size()));
        dpb.append(v);
    };
    add(char(isc_dpb_user_name), p.userName.toUtf8());
    add(char(isc_dpb_password), p.password.toUtf8());
    add(char(isc_dpb_lc_ctype), p.lcCtype.toLatin1());
    const QByteArray name = database.toLocal8Bit();
    QElapsedTimer t;
    t.start();
    db::Status st;
    isc_db_handle h = 0;
    fb.isc_attach_database(&st, short(name.size()), name.constData(), &h, short(dpb.size()), dpb.constData());
    st.check();
    fb.isc_detach_database(&st, &h);
    st.check();
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs the event loop until the window's operation has had its outcome,
// looking every millisecond: QTest::qWaitFor sleeps 10 ms between its checks,
// which would count as the command's time, and a check at every turn of the
// loop would take a core from the worker's thread on this 2-core machine.
void waitForOutcome(TfrmLaczIb& w)
{
    QEventLoop loop;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
        if (!w.Waiting())
            loop.quit();
    });
    turn.setTimerType(Qt::PreciseTimer);
    turn.start(1);
    loop.exec();
}

double windowConnectDisconnect(TfrmLaczIb& w)
{
    QElapsedTimer t;
    t.start();
    w.Button3->click();
    waitForOutcome(w);
    w.Button4->click();
    waitForOutcome(w);
    return double(t.nsecsElapsed()) / 1e6;
}

// Shows the window and quits as soon as it is on screen.
int showAndQuit(QApplication& app, QWidget& window)
{
    window.show();
    QTimer::singleShot(0, &app, [&] {
        if (db::clientLoaded())
            std::fprintf(stderr, "the client library was loaded at start\n");
        app.quit();
    });
    return app.exec() == 0 && !db::clientLoaded() ? 0 : 1;
}

// The moment, on the clock every process shares, in nanoseconds.
long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Child mode "--child-tool-paint": starts as the program does and, once the
// window's first paint is done (its children's included), prints the moment
// and quits, as minimal_window does.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, watched, [] {
                std::printf("%lld\n", monotonicNs());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

int toolFirstPaintChild(int argc, char** argv)
{
    Bibl::Startup startup(argc, argv);
    TfrmLaczIb window;
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    return startup.application().exec();
}

// From the process start to the first paint the child reports.
double runToFirstPaint(const QString& program, const QStringList& args)
{
    QProcess p;
    const long long start = monotonicNs();
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        std::exit(1);
    }
    const long long painted = p.readAllStandardOutput().trimmed().toLongLong();
    return double(painted - start) / 1e6;
}

// Child mode: start as the program does, or as a bare Qt program.
int startupChild(bool tool, int argc, char** argv)
{
    if (tool) {
        Bibl::Startup startup(argc, argv);
        TfrmLaczIb window;
        return showAndQuit(startup.application(), window);
    }
    QApplication app(argc, argv);
    QWidget window;
    window.resize(717, 435);
    return showAndQuit(app, window);
}

double runChild(const QString& self, const char* mode)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(self, {QString::fromLatin1(mode)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s child failed: %s\n", mode, p.readAllStandardError().constData());
        std::exit(1);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--child-tool-paint") == 0)
        return toolFirstPaintChild(argc, argv);
    if (argc >= 2 && (qstrcmp(argv[1], "--child-tool") == 0 || qstrcmp(argv[1], "--child-minimal") == 0))
        return startupChild(qstrcmp(argv[1], "--child-tool") == 0, argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATABASE [ROUNDS]\n", argv[0]);
        return 2;
    }
    Bibl::Startup startup(argc, argv);
    const QString database = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::clamp(atoi(argv[2]), 3, 1000) : 30;
    QTemporaryDir dir;
    Bibl::Places places = Bibl::Places::ofThisProgram();
    places.connectionSettingsPath = testing::writeConnectionSettings(dir.path(), QStringLiteral("SYSDBA"),
                                                                     qEnvironmentVariable("BENCH_PASSWORD"));

    // (a) Interleaved, so that a noisy moment hurts both sides alike.
    const db::ConnectionParams params = db::LoadConnectionParams(places);
    BoxAnswerer answerer;
    startup.application().installEventFilter(&answerer);
    TfrmLaczIb w(places);
    w.fned->setText(database);
    bareAttachDetach(database, params); // warm-up of both paths
    windowConnectDisconnect(w);
    if (!w.InfoBtn->isEnabled()) {
        std::fprintf(stderr, "the window did not connect to %s\n", argv[1]);
        return 1;
    }
    // The two notices the commands show, alone: shown on the same window,
    // answered at once, as the commands' own are.
    const auto twoNotices = [&w] {
        QElapsedTimer t;
        t.start();
        Bibl::showNotice(&w, QStringLiteral("OK. Łączenie się powiodło"));
        Bibl::showNotice(&w, QStringLiteral("Baza odłączona"));
        return double(t.nsecsElapsed()) / 1e6;
    };
    twoNotices();
    bench::Figures bare, window, notices, withoutNotices;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            bare.add(bareAttachDetach(database, params));
            window.add(windowConnectDisconnect(w));
        } else {
            window.add(windowConnectDisconnect(w));
            bare.add(bareAttachDetach(database, params));
        }
        notices.add(twoNotices());
        withoutNotices.add(window[window.size() - 1] - notices[notices.size() - 1]);
    }
    std::printf("connect+disconnect: window %s ms, bare attach+detach %s ms (medians (min-max) of %d), "
                "ratio of medians %.3f, per-round ratio %s (target <= 1.10)\n",
                window.text().c_str(), bare.text().c_str(), rounds, window.median() / bare.median(),
                bench::roundRatios(window, bare).text(3).c_str());
    std::printf("  the two notices alone %s ms per pair; the commands without them against the bare pair: %s\n",
                notices.text().c_str(), bench::roundRatios(withoutNotices, bare).text(3).c_str());

    // (b)
    const QString self = QCoreApplication::applicationFilePath();
    runChild(self, "--child-minimal");
    runChild(self, "--child-tool");
    bench::Figures minimal, tool;
    const int starts = std::max(5, rounds / 3);
    for (int i = 0; i < starts; ++i) {
        minimal.add(runChild(self, "--child-minimal"));
        tool.add(runChild(self, "--child-tool"));
    }
    std::printf("start-up to first shown window: tool %s ms, minimal Qt window %s ms (medians (min-max) of %d), "
                "ratio of medians %.3f (target <= 1.5); client library not loaded at start: yes\n",
                tool.text(1).c_str(), minimal.text(1).c_str(), starts, tool.median() / minimal.median());

    // (c) To the first paint, against a separate minimal program that links
    // Qt only, and for reference against the same program showing one label
    // and one button; interleaved, the order alternating.
    const QString minimalProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/minimal_window");
    const QStringList textArgs{QStringLiteral("--text")};
    const QStringList toolArgs{QStringLiteral("--child-tool-paint")};
    runToFirstPaint(minimalProgram, {});
    runToFirstPaint(minimalProgram, textArgs);
    runToFirstPaint(self, toolArgs);
    bench::Figures minimalPaint, textPaint, toolPaint;
    const std::pair<bench::Figures*, std::pair<QString, QStringList>> runs[] = {
        {&minimalPaint, {minimalProgram, {}}}, {&textPaint, {minimalProgram, textArgs}}, {&toolPaint, {self, toolArgs}}};
    for (int i = 0; i < starts; ++i) {
        for (int k = 0; k < 3; ++k) {
            const auto& run = runs[i % 2 == 0 ? k : 2 - k];
            run.first->add(runToFirstPaint(run.second.first, run.second.second));
        }
    }
    std::printf("start-up to first paint (%s): tool %s ms, separate minimal Qt program %s ms (medians (min-max) "
                "of %d), ratio %s (target <= 1.3)\n",
                qPrintable(QGuiApplication::platformName()), toolPaint.text(1).c_str(), minimalPaint.text(1).c_str(),
                starts, bench::roundRatios(toolPaint, minimalPaint).text(3).c_str());
    std::printf("  the minimal program with one label and one button %s ms: %s of the bare one; the tool against "
                "it %s\n",
                textPaint.text(1).c_str(), bench::roundRatios(textPaint, minimalPaint).text(3).c_str(),
                bench::roundRatios(toolPaint, textPaint).text(3).c_str());
    return 0;
}
