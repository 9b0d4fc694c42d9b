// Bounds on the client's waits: the connect time-out read from the settings
// file and handed to the client (a server that never answers gives up after
// it, not after the client's built-in minutes), and a running statement
// cancelled from another thread, after which the attachment works on.
#include "support/CoreTestSupport.h"
#include "support/Waits.h"

#include "core/common/ProfileIni.h"
#include "core/db/FbHandles.h"
#include "core/db/IBDatabase.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <iberror.h>

#include <future>
#include <optional>

using testing::TestServer;
using namespace std::chrono_literals;

namespace {

// This program's places with another connection settings file.
Bibl::Places settingsAt(const QString& path)
{
    // Starts from the program's own places, so the client libraries and every other field stay as
    // the program would use them and only the connection settings file differs.
    Bibl::Places places = Bibl::Places::ofThisProgram();
    places.connectionSettingsPath = path;
    return places;
}


// Runs a statement of one integer column on the attachment with the
// client's calls and returns its first value; says when it is about to
// execute.
qint64 firstValue(db::TIBDatabase& database, const char* sql, std::promise<void>* executing = nullptr)
{
    // Works on the raw handles of the attachment through the client's C API. Each st.check() turns
    // a failed call into a db::FbError, so the first failing step ends the run, and that exception
    // is what the cancel test receives from the future.
    const db::FbApi& fb = db::client();
    db::TrHandle transaction;
    db::StmtHandle statement;
    db::Status st;
    // One database, an empty transaction parameter block (length 0, null pointer): the client
    // starts the transaction with its default parameters.
    fb.isc_start_transaction(&st, &transaction, 1, database.handle(), 0, nullptr);
    st.check();
    fb.isc_dsql_allocate_statement(&st, database.handle(), &statement);
    st.check();
    // An XSQLDA declared this way holds a single sqlvar, and sqln 1 tells the client so. The
    // statement must therefore give exactly one column.
    XSQLDA out{};
    out.version = SQLDA_VERSION1;
    out.sqln = 1;
    // Length 0 tells the client the SQL text ends at its terminating zero. SQL_DIALECT_V6 prepares
    // the statement in dialect 3.
    fb.isc_dsql_prepare(&st, &transaction, &statement, 0, sql, SQL_DIALECT_V6, &out);
    st.check();
    ISC_INT64 value = 0;
    short nullFlag = 0;
    // Asking for SQL_INT64 makes the client convert the column, so both count(*) and "select 1"
    // land in value. The set low bit makes the column nullable, which is why sqlind must point at
    // nullFlag.
    out.sqlvar[0].sqltype = SQL_INT64 | 1;
    out.sqlvar[0].sqllen = sizeof value;
    out.sqlvar[0].sqlscale = 0;
    out.sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&value);
    out.sqlvar[0].sqlind = &nullFlag;
    // The promise is set just before the call that starts the long run, and it can be set only
    // once per promise. The caller learns that prepare has passed, but not that the server has
    // already begun.
    if (executing)
        executing->set_value();
    fb.isc_dsql_execute(&st, &transaction, &statement, SQL_DIALECT_V6, nullptr);
    st.check();
    // Zero means a row came. Any other result calls check(): the end of the rows leaves no error
    // in the status, a failure does. With no row, value keeps its initial 0.
    if (fb.isc_dsql_fetch(&st, &statement, SQL_DIALECT_V6, &out) != 0)
        st.check();
    statement.reset();
    fb.isc_commit_transaction(&st, &transaction);
    st.check();
    return value;
}

} // namespace

// Each private slot is one test case. server comes from the environment, and files holds the
// settings files written by the table-driven case and is removed with the object.
class TestClientWaits : public QObject {
    Q_OBJECT

    TestServer server = TestServer::fromEnvironment();

    // Attached as SYSDBA to the throwaway server's dialect-3 database.
    void openOnServer(db::TIBDatabase& database) const
    {
        // The fourth argument is the connect time-out in seconds. The silent-server case below
        // shows this: passing 2 there makes Open give up after about 2 s.
        database.setParams({QStringLiteral("SYSDBA"), server.password, QStringLiteral("WIN1250"), 15,
                            Bibl::Places::ofThisProgram().clientLibraries});
        database.DatabaseName = server.tcpPath(server.dialect3());
        database.Open();
    }
    // A temporary folder for the settings files that the table-driven case writes.
    QTemporaryDir files;

private slots:
    void connectTimeoutIsReadFromTheSettings_data()
    {
        // A seconds value of 0 does not mean a time-out of zero. It means LoadConnectionParams
        // must refuse the line.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("seconds"); // 0: refused
        // With no connect_timeout line the default of 15 is taken, the same value as in the
        // shipped file.
        QTest::newRow("absent") << QString() << 15;
        QTest::newRow("given") << "connect_timeout=5" << 5;
        // The key is matched without regard to case, and blanks around both the key and the value,
        // including the trailing one, are dropped. 3600 is the highest value accepted and 3601 the
        // first refused.
        QTest::newRow("blanks around, key in other case") << "CONNECT_TIMEOUT = 3600 " << 3600;
        QTest::newRow("lowest") << "connect_timeout=1" << 1;
        QTest::newRow("zero") << "connect_timeout=0" << 0;
        QTest::newRow("above the highest") << "connect_timeout=3601" << 0;
        QTest::newRow("negative") << "connect_timeout=-5" << 0;
        QTest::newRow("fraction") << "connect_timeout=1.5" << 0;
        QTest::newRow("words") << "connect_timeout=piętnaście" << 0;
        QTest::newRow("empty") << "connect_timeout=" << 0;
    }
    void connectTimeoutIsReadFromTheSettings()
    {
        QFETCH(QString, line);
        QFETCH(int, seconds);
        const QString path = files.filePath(QStringLiteral("polaczenie.ini"));
        // CRLF line endings, written as UTF-8, with the row's line last. For "absent" the last
        // line is left empty.
        testing::WriteBytes(path, QStringLiteral("[Polaczenie]\r\nuser_name=SYSDBA\r\npassword=x\r\nlc_ctype=WIN1250\r\n%1\r\n")
                                      .arg(line)
                                      .toUtf8());
        // An accepted value is only compared. Every other row must throw.
        if (seconds > 0) {
            QCOMPARE(db::LoadConnectionParams(settingsAt(path)).connectTimeout, seconds);
            return;
        }
        try {
            db::LoadConnectionParams(settingsAt(path));
            QFAIL("a connect_timeout that is no number of seconds from 1 to 3600 was taken");
        } catch (const Bibl::Error& e) {
            // The message must name the key, the file and the text after '='. For the "empty" row
            // section() gives an empty string, and contains() of an empty string is always true,
            // so only the key and the path are checked there.
            QVERIFY2(e.message().contains(QLatin1String("connect_timeout")) && e.message().contains(path) &&
                         e.message().contains(line.section(QLatin1Char('='), 1)),
                     qPrintable(e.message()));
        }
    }

    void shippedSettingsGiveTheConnectTimeout()
    {
        // QFINDTESTDATA looks the file up relative to this source. It gives an empty string when
        // the file is not found, so the test stops here instead of failing later with a less clear
        // error.
        const QString shipped = QFINDTESTDATA("../config/polaczenie.ini");
        QVERIFY(!shipped.isEmpty());
        // Both the raw ini value and the value the loader parses are checked. The shipped file
        // must spell the time-out as "15", and the loader must turn it into 15.
        QCOMPARE(Bibl::TIniFile(shipped).readValue(QStringLiteral("Polaczenie"), QStringLiteral("connect_timeout")),
                 std::optional<QString>(QStringLiteral("15")));
        QCOMPARE(db::LoadConnectionParams(settingsAt(shipped)).connectTimeout, 15);
    }

    // Without the time-out reaching the client it waits its built-in 180 s.
    void openGivesUpOnASilentServerAfterTheTimeout()
    {
        testing::SilentServer silent;
        db::TIBDatabase database;
        // A 2 s time-out: far below both the 20 s wait below and the client's built-in wait.
        database.setParams({QStringLiteral("SYSDBA"), QStringLiteral("x"), QStringLiteral("WIN1250"), 2,
                            Bibl::Places::ofThisProgram().clientLibraries});
        // The host/port form sends the attach to the silent server's port. The file part is never
        // reached, so it may name nothing.
        database.DatabaseName = QStringLiteral("127.0.0.1/%1:/brak/baza.fb").arg(silent.port());
        QElapsedTimer clock;
        clock.start();
        // Open runs on a worker thread so that this thread can time it. qWaitFor keeps this
        // thread's event loop running while it polls the future.
        auto attempt = std::async(std::launch::async, [&database] { database.Open(); });
        // If this 20 s bound runs out, the time-out never reached the client.
        const bool ended = QTest::qWaitFor([&] { return attempt.wait_for(0s) == std::future_status::ready; }, 20000);
        const qint64 took = clock.elapsed();
        QVERIFY2(ended, "the client still waits after 20 s");
        try {
            attempt.get();
            QFAIL("a server that never answers was taken for a database");
        } catch (const db::FbError& e) {
            QVERIFY2(e.gdsCodes().contains(isc_connect_reject), qPrintable(e.message()));
            QVERIFY(!e.message().isEmpty());
        }
        // With a 2 s time-out, an end before 1.5 s means the client gave up for some other reason
        // than the time-out.
        QVERIFY2(took >= 1500, qPrintable(QStringLiteral("gave up after %1 ms, before the time-out").arg(took)));
        QVERIFY(!database.Connected());
    }

    void cancelStopsARunningStatementAndTheAttachmentWorksOn()
    {
        QVERIFY2(server.available(), "run through ./test.sh: the throwaway server is not running");
        db::TIBDatabase database;
        openOnServer(database);

        std::promise<void> executing;
        // The future of std::async blocks in its destructor until the lambda returns. This is why
        // every way out below waits for the statement first.
        auto running = std::async(std::launch::async, [&] {
            // A four-way cross join of rdb$types counts n⁴ rows for n types. That is long enough
            // to still be running when the cancel comes.
            return firstValue(database, "select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d",
                              &executing);
        });
        // The wait ends once prepare has passed. 30 s bounds a server that does not answer.
        QVERIFY(executing.get_future().wait_for(30s) == std::future_status::ready);
        // The promise is set before the execute call is entered. The pause gives the statement
        // time to actually be running on the server when the cancel is asked for.
        QTest::qWait(300);
        // Nothing may leave this test while the statement runs on: it would
        // wait for it (for hours) on the way out.
        bool asked = false;
        QString cancelFailure;
        try {
            asked = database.cancelOperation();
        } catch (const std::exception& e) {
            cancelFailure = QString::fromUtf8(e.what());
        }
        // qFatal ends the process at once. A failed QVERIFY would return from the slot and then
        // block in the future's destructor.
        if (running.wait_for(30s) != std::future_status::ready)
            qFatal("the statement still runs 30 s after the cancel request (%s)", qPrintable(cancelFailure));
        // The failure of the cancel call itself is reported only now, after the statement is known
        // to have stopped, for the same reason.
        QVERIFY2(cancelFailure.isEmpty(), qPrintable(cancelFailure));
        QVERIFY(asked);
        try {
            running.get();
            QFAIL("the statement ran to its end");
        } catch (const db::FbError& e) {
            QVERIFY2(e.gdsCodes().contains(isc_cancelled), qPrintable(e.message()));
            QVERIFY(!e.message().isEmpty());
        }
        // After the cancel the attachment is still open, and a new transaction and statement run
        // on it normally.
        QVERIFY(database.Connected());
        // A cancel in the client is not left pending: the next statement still gets its 1.
        QCOMPARE(firstValue(database, "select 1 from rdb$database"), qint64(1));
        database.Close();
    }

    void cancelWithNothingRunningOrNoAttachment()
    {
        QVERIFY2(server.available(), "run through ./test.sh: the throwaway server is not running");
        db::TIBDatabase database;
        openOnServer(database);
        // The statement ended before the request came: nothing to do, and
        // nothing left behind for the next statement.
        QVERIFY(database.cancelOperation());
        // A cancel with nothing running leaves nothing pending: the statement that follows still
        // gets its 1.
        QCOMPARE(firstValue(database, "select 1 from rdb$database"), qint64(1));
        database.Close();
        // Without an attachment, cancelOperation throws Bibl::Error with this exact message
        // instead of returning false.
        try {
            database.cancelOperation();
            QFAIL("a cancel without an attachment passed for done");
        } catch (const Bibl::Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Baza danych nie jest otwarta."));
        }
    }
};

LACZIB_TEST_MAIN(TestClientWaits)

#include "tst_clientwaits.moc"
