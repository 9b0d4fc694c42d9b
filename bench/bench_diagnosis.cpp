// The diagnosis of a good server on loopback against the same steps done
// bare (name resolution, a TCP connect, attach, one database-info call, a
// count of substancje, detach), in interleaved rounds of the same run; the
// medians with their min-max and the median of the per-round ratios.
// Usage: bench_diagnosis HOST/PORT:DATABASE [ROUNDS]   (BENCH_PASSWORD is
// SYSDBA's password; the database holds the table substancje)
#include "core/common/CoreStartup.h"
#include "core/common/Worker.h"
#include "core/db/FbClient.h"
#include "core/db/IBDatabase.h"
#include "core/db/IBQuery.h"
#include "core/diag/DatabasePath.h"
#include "core/diag/Diagnosis.h"
#include "support/Figures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>


namespace {

// Times each step the diagnosis takes, done by hand in the same order: name resolution, a TCP
// connect to the first address, attach, one info call, a count in its own transaction, and close.
// It throws Bibl::Error if the host has no address or the port does not answer within 5 s, so a
// failed round is never recorded.
double bareSteps(const diag::DatabasePath& path, const QString& database, const db::ConnectionParams& params)
{
    QElapsedTimer t;
    t.start();
    const QHostInfo host = QHostInfo::fromName(path.host);
    if (host.addresses().isEmpty())
        throw Bibl::Error(QStringLiteral("no address for ") + path.host);
    {
        QTcpSocket socket;
        socket.connectToHost(host.addresses().first(), path.port);
        if (!socket.waitForConnected(5000))
            throw Bibl::Error(QStringLiteral("no TCP connection: ") + socket.errorString());
        // The socket only proves the port answers; abort drops it at once, and the attach below
        // opens its own connection.
        socket.abort();
    }
    db::TIBDatabase base;
    base.setParams(params);
    base.DatabaseName = database;
    base.Open();
    {
        // The list ends with isc_info_end, and sizeof items counts that end item too; the answer
        // is never parsed, since only the call's cost is measured.
        const char items[] = {isc_info_firebird_version, isc_info_version, isc_info_ods_version,
                              isc_info_ods_minor_version, isc_info_page_size, isc_info_db_sql_dialect, isc_info_end};
        char answer[1024];
        db::Status st;
        db::client().isc_database_info(&st, base.handle(), sizeof items, items, sizeof answer, answer);
        st.check();
    }
    {
        // Scoped so that the query and its transaction are gone before the database closes.
        db::TIBTransaction transaction(&base);
        db::TIBQuery query(&base, &transaction);
        query.SQL = QStringLiteral("select count(*) from substancje");
        query.Open();
        query.Close();
        transaction.commit();
    }
    base.Close();
    return double(t.nsecsElapsed()) / 1e6;
}

// Times one run of diag::Diagnosis in a local event loop that onFinished quits, and returns
// milliseconds only if the outcome was Reachable.
double diagnosis(const Bibl::Places& places, const QString& database)
{
    diag::Diagnosis d(places);
    QEventLoop loop;
    // Starts as Usage, so a run whose callback never sets the code counts as a failure.
    diag::ExitCode code = diag::ExitCode::Usage;
    d.onFinished = [&](const diag::DiagnosisResult& r) {
        code = r.exitCode;
        loop.quit();
    };
    QElapsedTimer t;
    t.start();
    d.start(database);
    // If start finished before returning, onFinished has already called quit, and a loop started
    // after that would never end.
    if (d.running())
        loop.exec();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (code != diag::ExitCode::Reachable)
        throw Bibl::Error(QStringLiteral("the diagnosis did not reach the database"));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    Bibl::CoreStartup startup(argc, argv);
    // Without a password the run stops with the usage line and exit code 1.
    if (argc < 2 || qEnvironmentVariableIsEmpty("BENCH_PASSWORD")) {
        std::fprintf(stderr, "usage: BENCH_PASSWORD=... %s HOST/PORT:DATABASE [ROUNDS]\n", argv[0]);
        return 1;
    }
    const QString database = QString::fromLocal8Bit(argv[1]);
    // For example, "1" gives 3 rounds, "5000" gives 1000, and no argument gives 30.
    const int rounds = argc > 2 ? std::clamp(atoi(argv[2]), 3, 1000) : 30;
    QTemporaryDir dir;
    Bibl::Places places = Bibl::Places::ofThisProgram();
    places.programDir = dir.path();
    places.userRoot = dir.path();
    // Both bareSteps and the diagnosis read the same connection settings, as SYSDBA with the
    // password from the environment and UTF8.
    places.connectionSettingsPath = dir.filePath(QStringLiteral("polaczenie.ini"));
    {
        QFile file(places.connectionSettingsPath);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QStringLiteral("[Polaczenie]\nuser_name=SYSDBA\npassword=%1\nlc_ctype=UTF8\n")
                       .arg(qEnvironmentVariable("BENCH_PASSWORD"))
                       .toUtf8());
    }
    const db::ConnectionParams params = db::LoadConnectionParams(places);
    // Parsed once; bareSteps reads its host and port in every round.
    const diag::DatabasePath path = diag::parseDatabasePath(database);
    // One of each first: the client loaded, the server's caches warm.
    bareSteps(path, database, params);
    diagnosis(places, database);
    bench::Figures bare, full;
    for (int i = 0; i < rounds; ++i) {
        // Interleaved, and the order swapped every round.
        if (i % 2 == 0) {
            bare.add(bareSteps(path, database, params));
            full.add(diagnosis(places, database));
        } else {
            full.add(diagnosis(places, database));
            bare.add(bareSteps(path, database, params));
        }
    }
    // One ratio per round, full over bare: for example, 12 ms against 10 ms gives 1.2, which is
    // the target.
    const bench::Figures ratios = bench::roundRatios(full, bare);
    std::printf("diagnosis %s ms, bare steps %s ms (medians (min-max) of %d); ratio %s (target <= 1.2)\n",
                full.text().c_str(), bare.text().c_str(), rounds, ratios.text().c_str());
    return Bibl::EndProcess(0);
}
