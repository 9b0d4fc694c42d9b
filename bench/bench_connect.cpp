// Figures for the connection commands and the start-up, each as a ratio
// against a baseline measured in the same run:
//  (a) "Połącz" then "Rozłącz" through the window (notices answered at once)
//      against a bare attach and detach through the client library;
//  (b) process start to the first shown window, against a minimal Qt window.
// Usage: bench_connect DATABASE [ROUNDS]   (BENCH_PASSWORD is SYSDBA's
// password)
#include "core/db/FbClient.h"
#include "core/db/FbHandles.h"
#include "core/db/IBDatabase.h"
#include "core/common/Bibl.h"
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"
#include "support/Figures.h"
#include "support/Fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Accepts every message box as soon as it shows.
class BoxAnswerer : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(o))
                QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        return false;
    }
};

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
    bench::Figures bare, window;
    for (int i = 0; i < rounds; ++i) {
        bare.add(bareAttachDetach(database, params));
        window.add(windowConnectDisconnect(w));
    }
    std::printf("connect+disconnect: window %s ms, bare attach+detach %s ms (medians (min-max) of %d), "
                "ratio of medians %.3f (target <= 1.10)\n",
                window.text().c_str(), bare.text().c_str(), rounds, window.median() / bare.median());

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
    return 0;
}
