// The diagnosis run against real failures of each layer: a name that does not
// resolve, a refused port, a port whose packets go unanswered, loopback
// services that are no Firebird server, a wrong password, a path missing on
// the server, a file that is no database, a database without the suite's
// table, a missing settings file; and the throwaway server as the good case.
// Each gives its failing step, verdict and exit code; a stop in the middle of
// a wait ends the diagnosis at once.
#include "support/CoreTestSupport.h"
#include "support/Waits.h"

#include "core/common/Bibl.h"
#include "core/diag/Diagnosis.h"

#include <memory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

using diag::ExitCode;
using diag::StepId;
using diag::StepMark;
using testing::TestServer;
using namespace std::chrono_literals;

// Registered so that StepId and ExitCode can be QTest data columns and be read back with QFETCH in
// cancelInTheMiddle and layers.
Q_DECLARE_METATYPE(diag::StepId)
Q_DECLARE_METATYPE(diag::ExitCode)

namespace {

// What one diagnosis reported.
struct Seen {
    // Filled by onStep in the order the steps finished; layers expects it to end with as many
    // entries as the final result's step list.
    QList<diag::StepResult> steps;
    // Stays empty until onFinished runs, so has_value() is what the tests poll or check to tell
    // whether the diagnosis has ended.
    std::optional<diag::DiagnosisResult> result;
};

} // namespace

// Each test builds its own diag::Diagnosis over Places inside the temporary folder, starts it on a
// path whose placeholders expand will fill in, and collects what it reports through watch;
// initTestCase must first make the databases, files and loopback services that those paths name.
class TestDiagnosis : public QObject {
    Q_OBJECT

    TestServer server = TestServer::fromEnvironment();
    // Holds dobra.fb, pusta.fb, tekst.fb, polaczenie.ini and the user and common roots, all
    // removed with the test object.
    QTemporaryDir files;
    // Bound, never listening: its port refuses.
    std::unique_ptr<testing::ClosedPort> closed_;
    quint16 closedPort_ = 0;
    testing::SilentServer silent_; // accepts and never says a word
    QTcpServer talker_;            // answers whatever comes with an HTTP error
    // Made by emplace in initTestCase; expand reads its port for %U.
    std::optional<testing::UnansweredPort> unanswered_;

    QString expand(QString text) const
    {
        return text.replace(QLatin1String("%S"), QStringLiteral("127.0.0.1/%1").arg(server.port))
            .replace(QLatin1String("%T"), files.path())
            .replace(QLatin1String("%R"), QString::number(closedPort_))
            .replace(QLatin1String("%Q"), QString::number(silent_.port()))
            .replace(QLatin1String("%H"), QString::number(talker_.serverPort()))
            .replace(QLatin1String("%U"), QString::number(unanswered_->port()));
    }

    // Rewrites the settings file on every call, so each test attaches with its own password and
    // connect_timeout; the folders are moved into the temporary one, and every other field stays
    // as ofThisProgram gives it.
    Bibl::Places places(const QString& password, const QString& connectTimeout = QStringLiteral("2")) const
    {
        Bibl::Places p = Bibl::Places::ofThisProgram();
        p.programDir = files.path();
        p.userRoot = files.filePath(QStringLiteral("user"));
        p.commonRoot = files.filePath(QStringLiteral("common"));
        p.connectionSettingsPath = files.filePath(QStringLiteral("polaczenie.ini"));
        testing::WriteBytes(p.connectionSettingsPath,
                            QStringLiteral("[Polaczenie]\nuser_name=SYSDBA\npassword=%1\nlc_ctype=UTF8\n"
                                           "connect_timeout=%2\n")
                                .arg(password, connectTimeout)
                                .toUtf8());
        return p;
    }

    // Both lambdas hold seen by reference, so seen must outlive the run; calling watch again
    // replaces both callbacks, which lets cancelInTheMiddle point a second run at a fresh Seen.
    static void watch(diag::Diagnosis& d, Seen& seen)
    {
        d.onStep = [&seen](const diag::StepResult& s) { seen.steps << s; };
        d.onFinished = [&seen](const diag::DiagnosisResult& r) { seen.result = r; };
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.available(), "run through ./test.sh: the throwaway server is not running");
        QVERIFY(files.isValid());
        const QString good = expand(QStringLiteral("%S:%T/dobra.fb"));
        // Three rows, so the good-server verdict and report must both say "3 wierszy".
        const testing::ProgramRun made = testing::isql(
            QString(), server.password,
            QStringLiteral("create database '%1' user 'SYSDBA' password '%2';\n"
                           "create table substancje (id integer, nazwa varchar(40));\n"
                           "insert into substancje values (1, 'woda');\n"
                           "insert into substancje values (2, 'sól');\n"
                           "insert into substancje values (3, 'cukier');\ncommit;\n")
                .arg(good, server.password));
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        // A database with no tables at all, for the row where only the test read fails.
        const testing::ProgramRun empty = testing::isql(
            QString(), server.password,
            QStringLiteral("create database '%1' user 'SYSDBA' password '%2';\n")
                .arg(expand(QStringLiteral("%S:%T/pusta.fb")), server.password));
        QVERIFY2(empty.exitCode == 0, qPrintable(empty.output));
        // Plain text under a database's name, used both through the server and as a local path.
        testing::WriteBytes(files.filePath(QStringLiteral("tekst.fb")), "To nie jest baza.\n");

        closed_ = std::make_unique<testing::ClosedPort>();
        closedPort_ = closed_->port();

        QVERIFY(talker_.listen(QHostAddress::LocalHost));
        // One signal may stand for several queued connections, hence the loop until none is
        // pending; each socket answers its first data with an HTTP 400, hangs up and deletes
        // itself once disconnected.
        connect(&talker_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = talker_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    s->write("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        unanswered_.emplace();
    }


    void layers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<bool>("settingsPresent");
        QTest::addColumn<int>("failing"); // a StepId, or -1 when none fails
        QTest::addColumn<ExitCode>("code");
        QTest::addColumn<QString>("verdict"); // a part of it
        const auto row = [](const char* name, const char* path, bool password, bool settings, int failing,
                            ExitCode code, const char* verdict) {
            QTest::newRow(name) << QString::fromUtf8(path) << password << settings << failing << code
                                << QString::fromUtf8(verdict);
        };
        row("good server", "%S:%T/dobra.fb", true, true, -1, ExitCode::Reachable,
            "jest osiągalna i czytelna: tabela substancje ma 3 wierszy");
        row("quoted path", "\"%S:%T/dobra.fb\"", true, true, -1, ExitCode::Reachable, "jest osiągalna");
        row("no settings file", "%S:%T/dobra.fb", true, false, int(StepId::Settings), ExitCode::Settings,
            "Ustawień połączenia nie da się odczytać");
        row("empty path", "", true, true, int(StepId::Path), ExitCode::Path, "Nie podano ścieżki do bazy");
        row("unknown service", "127.0.0.1/nie_ma_takiej_uslugi:/x.fb", true, true, int(StepId::Path), ExitCode::Path,
            "nie jest znana temu komputerowi");
        row("name does not resolve", "serwer-bazy.invalid:/x.fb", true, true, int(StepId::Resolve),
            ExitCode::Resolve, "Nazwy serwera „serwer-bazy.invalid” nie da się przetłumaczyć na adres");
        row("refused port", "127.0.0.1/%R:/x.fb", true, true, int(StepId::Tcp), ExitCode::Tcp,
            "na 127.0.0.1 odrzuca połączenia: serwer Firebird nie działa albo nasłuchuje na innym porcie.");
        row("packets dropped", "127.0.0.1/%U:/x.fb", true, true, int(StepId::Tcp), ExitCode::Tcp,
            "nie odpowiada: pakiety zatrzymuje zapora sieciowa");
        // An empty part: contains("") is always true, so only the failing step and the exit code
        // are checked.
        row("silent service", "127.0.0.1/%Q:/x.fb", true, true, int(StepId::Attach), ExitCode::Attach, "");
        row("other protocol", "127.0.0.1/%H:/x.fb", true, true, int(StepId::Attach), ExitCode::Attach,
            "to nie jest serwer Firebird");
        row("wrong password", "%S:%T/dobra.fb", false, true, int(StepId::Attach), ExitCode::Attach,
            "Serwer odrzucił nazwę użytkownika lub hasło.");
        row("missing on the server", "%S:%T/nie_ma.fb", true, true, int(StepId::Attach), ExitCode::Attach,
            "Serwer nie może otworzyć pliku bazy danych pod tą ścieżką");
        row("not a database on the server", "%S:%T/tekst.fb", true, true, int(StepId::Attach), ExitCode::Attach,
            "nie jest bazą danych Firebird");
        // No colon after expansion, so layers expects Resolve, Echo and Tcp to be skipped.
        row("local file not a database", "%T/tekst.fb", true, true, int(StepId::Attach), ExitCode::Attach,
            "nie jest bazą danych Firebird");
        row("no table substancje", "%S:%T/pusta.fb", true, true, int(StepId::TestRead), ExitCode::Read,
            "nie ma w niej tabeli substancje");
    }

    void layers()
    {
        QFETCH(QString, path);
        QFETCH(bool, rightPassword);
        QFETCH(bool, settingsPresent);
        QFETCH(int, failing);
        QFETCH(ExitCode, code);
        QFETCH(QString, verdict);
        const QString password = rightPassword ? server.password : QStringLiteral("zle-haslo-1234");
        Bibl::Places p = places(password);
        if (!settingsPresent)
            p.connectionSettingsPath = files.filePath(QStringLiteral("brak/polaczenie.ini"));
        diag::Diagnosis d(p);
        // Bounds the packets-dropped row: the TCP step gives up after 1.5 s instead of waiting
        // longer.
        d.limits.tcp = 1500ms;
        Seen seen;
        watch(d, seen);
        d.start(expand(path));
        // QTRY keeps the event loop running while it waits, for up to 90 s.
        QTRY_VERIFY_WITH_TIMEOUT(seen.result.has_value(), 90000);
        const diag::DiagnosisResult& r = *seen.result;
        // All ten steps are present in both lists, skipped ones included.
        QCOMPARE(r.steps.size(), 10);
        QCOMPARE(seen.steps.size(), 10); // each reported as it finished
        QVERIFY2(r.verdict.contains(verdict), qPrintable(r.verdict));
        QCOMPARE(r.exitCode, code);
        bool attached = false;
        // Before the failing step a step may pass or be skipped but never fail; the failing step
        // fails; Detach after it passes when an earlier Attach passed; the rest are skipped. For
        // "no table substancje", Attach passes, TestRead fails and Detach must pass; for "wrong
        // password", Attach fails and Detach is skipped.
        for (qsizetype i = 0; i < r.steps.size(); ++i) {
            const diag::StepResult& s = r.steps.at(i);
            const QString where = QStringLiteral("%1: %2").arg(s.name, s.finding);
            QCOMPARE(int(s.id), int(i));
            if (failing < 0 || int(s.id) < failing) {
                if (s.id == StepId::Attach && s.mark == StepMark::Passed)
                    attached = true;
                QVERIFY2(s.mark != StepMark::Failed, qPrintable(where));
            } else if (int(s.id) == failing) {
                QVERIFY2(s.mark == StepMark::Failed, qPrintable(where));
            } else if (s.id == StepId::Detach && attached) {
                QVERIFY2(s.mark == StepMark::Passed, qPrintable(where)); // let go of after a later failure
            } else {
                QVERIFY2(s.mark == StepMark::Skipped, qPrintable(where));
            }
        }
        const bool local = !expand(path).contains(QLatin1Char(':'));
        if (local)
            for (StepId id : {StepId::Resolve, StepId::Echo, StepId::Tcp})
                QCOMPARE(r.steps.at(int(id)).mark, StepMark::Skipped);
        // The report must carry the verdict and neither password, the right one or the wrong one.
        const QString report = diag::formatReport(r);
        QVERIFY2(report.contains(r.verdict), qPrintable(report));
        QVERIFY2(!report.contains(server.password), qPrintable(report));
        QVERIFY2(!report.contains(QLatin1String("zle-haslo-1234")), qPrintable(report));
        // Only the good case has attached and read, so only its report must hold the row count,
        // the ODS and the authentication method.
        if (code == ExitCode::Reachable) {
            QVERIFY2(report.contains(QLatin1String("tabela substancje: 3 wierszy")), qPrintable(report));
            QVERIFY2(report.contains(QLatin1String("ODS ")), qPrintable(report));
            QVERIFY2(report.contains(QLatin1String("uwierzytelnianie Srp")), qPrintable(report));
        }
    }

    // A service that accepts and never answers, with a connect_timeout far
    // beyond the tool's own limit: the limit ends the attach.
    void toolLimitOnTheAttach()
    {
        // A connect_timeout of 600 s against a tool limit of 1 s: the attach can end within the
        // test's timeout only through the tool's limit.
        diag::Diagnosis d(places(server.password, QStringLiteral("600")));
        d.limits.attach = 1s;
        Seen seen;
        watch(d, seen);
        d.start(expand(QStringLiteral("127.0.0.1/%Q:/x.fb")));
        QTRY_VERIFY_WITH_TIMEOUT(seen.result.has_value(), 60000);
        QCOMPARE(seen.result->exitCode, ExitCode::Attach);
        // The verdict names the listening address and port and the 1 s that ran out.
        QCOMPARE(seen.result->verdict, QStringLiteral("127.0.0.1:%1 przyjmuje połączenia, ale nie odpowiada jak "
                                                      "serwer Firebird w ciągu 1 s: sprawdź, czy na tym porcie "
                                                      "działa Firebird.")
                                           .arg(silent_.port()));
        QCOMPARE(seen.result->steps.size(), 10);
        QCOMPARE(seen.result->steps.at(int(StepId::Attach)).mark, StepMark::Failed);
        // The attach never succeeded, so there is nothing to let go of.
        QCOMPARE(seen.result->steps.at(int(StepId::Detach)).mark, StepMark::Skipped);
    }

    // A stop in the middle of each wait ends the diagnosis inside the call:
    // the TCP connect nobody answers, and the attach a silent service holds.
    void cancelInTheMiddle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<StepId>("waitingIn");
        QTest::newRow("tcp connect") << QStringLiteral("127.0.0.1/%U:/x.fb") << StepId::Tcp;
        QTest::newRow("attach") << QStringLiteral("127.0.0.1/%Q:/x.fb") << StepId::Attach;
    }

    void cancelInTheMiddle()
    {
        QFETCH(QString, path);
        QFETCH(StepId, waitingIn);
        diag::Diagnosis d(places(server.password, QStringLiteral("600")));
        // Limits of ten minutes make sure only the cancel ends the wait within the test's
        // timeouts.
        d.limits.tcp = 600s;
        d.limits.attach = 600s;
        Seen seen;
        watch(d, seen);
        d.start(expand(path));
        // Every step before the waiting one has reported.
        QTRY_VERIFY_WITH_TIMEOUT(seen.steps.size() == int(waitingIn), 30000);
        // Gives the waiting step time to enter its wait, so the cancel interrupts a wait and not
        // the start of the step.
        QTest::qWait(300);
        QVERIFY(!seen.result);
        // No event loop runs between the cancel and the checks that follow, so the result must
        // already be there when cancel returns.
        d.cancel();
        QVERIFY(seen.result.has_value());
        QVERIFY(!d.running());
        QCOMPARE(seen.result->exitCode, ExitCode::Cancelled);
        QCOMPARE(seen.result->verdict,
                 QStringLiteral("Diagnozę przerwano na kroku „%1”.").arg(diag::stepName(waitingIn)));
        QCOMPARE(seen.result->steps.size(), 10);
        // The interrupted step is marked skipped, not failed.
        QCOMPARE(seen.result->steps.at(int(waitingIn)).mark, StepMark::Skipped);
        // A new diagnosis may start at once.
        Seen again;
        watch(d, again);
        // An empty path fails at once on the Path step, which shows the same object takes a new
        // start after a cancel.
        d.start(QString());
        QTRY_VERIFY_WITH_TIMEOUT(again.result.has_value(), 30000);
        QCOMPARE(again.result->exitCode, ExitCode::Path);
    }
};

LACZIB_TEST_MAIN(TestDiagnosis)
#include "tst_diagnosis.moc"
