// Round trip of the tool's own ICMP echo against iputils' ping, to the same
// loopback target in the same run, in rounds that alternate between the two
// so that both see the same machine load, both sending every 10 ms. Prints the medians in
// microseconds with their min-max and the ratio of the medians (target: the
// tool at most 1.5 times ping's).
#include "core/common/CoreStartup.h"
#include "core/net/Ping.h"
#include "support/Figures.h"

#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    Bibl::CoreStartup startup(argc, argv);
    const QString target = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("127.0.0.1");
    if (!QHostAddress(target).isLoopback()) {
        std::fprintf(stderr, "bench_ping: only a loopback address may be the target\n");
        return 2;
    }
    constexpr int kRounds = 10;
    constexpr int kPerRound = 10;

    TPing ping;
    QString socketKind;
    ping.OnDisplay = [&](const QString& text) { socketKind = text; };
    ping.SetAddress(target);

    bench::Figures tool;
    bench::Figures iputils;
    const QRegularExpression timeField(QStringLiteral("time=([0-9.]+) ms"));
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i) {
            // The same 10 ms cadence as ping -i 0.01 below: back-to-back
            // echoes would find caches warmer than ping's do.
            QThread::msleep(10);
            if (ping.Ping() != 1) {
                std::fprintf(stderr, "bench_ping: the tool's echo failed: %s\n", qPrintable(ping.ErrorString()));
                return 1;
            }
            tool.add(static_cast<double>(ping.Reply().roundTripMicroseconds));
        }
        QProcess p;
        p.start(QStringLiteral("ping"), {QStringLiteral("-n"), QStringLiteral("-c"), QString::number(kPerRound),
                                         QStringLiteral("-i"), QStringLiteral("0.01"), QStringLiteral("-W"),
                                         QStringLiteral("1"), target});
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            std::fprintf(stderr, "bench_ping: iputils ping did not finish\n");
            return 1;
        }
        auto it = timeField.globalMatch(QString::fromLocal8Bit(p.readAllStandardOutput()));
        int got = 0;
        while (it.hasNext()) {
            iputils.add(it.next().captured(1).toDouble() * 1000.0);
            ++got;
        }
        if (got != kPerRound) {
            std::fprintf(stderr, "bench_ping: iputils ping gave %d of %d times: %s\n", got, kPerRound,
                         qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
            return 1;
        }
    }
    const double ratio = tool.median() / iputils.median();
    std::printf("target %s, %zu echoes each, tool on %s\n", qPrintable(target), tool.size(), qPrintable(socketKind));
    std::printf("median round trip (min-max): tool %s us, iputils ping %s us\n", tool.text(1).c_str(),
                iputils.text(1).c_str());
    std::printf("ratio tool/iputils: %.2f (target <= 1.5): %s\n", ratio, ratio <= 1.5 ? "met" : "NOT met");
    return 0;
}
