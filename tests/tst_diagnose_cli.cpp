// The program itself on the command line: `LaczIb --diagnose [PATH]` run as
// a child process against real failures (a name that does not resolve, a
// refused port, a wrong password, a database without the suite's table, no
// client library, an echo the system refuses while the port works) and the
// throwaway server; each gives its exit code and a report without the
// password. --help, --version and a wrong option.
#include "support/Waits.h"
#include "support/CoreTestSupport.h"

#include "core/common/Bibl.h"
#include "core/diag/ClientFacts.h"

#include <memory>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

using testing::ProgramRun;
using testing::TestServer;

class TestDiagnoseCli : public QObject {
    Q_OBJECT

    TestServer server = TestServer::fromEnvironment();
    QTemporaryDir dir;
    QString program; // a copy of the program beside its own polaczenie.ini
    QString home;    // XDG_CONFIG_HOME of the child
    // Bound, never listening: its port refuses.
    std::unique_ptr<testing::ClosedPort> closed_;
    quint16 closedPort_ = 0;

    QString expand(QString text) const
    {
        return text.replace(QLatin1String("%S"), QStringLiteral("127.0.0.1/%1").arg(server.port))
            .replace(QLatin1String("%T"), dir.path())
            .replace(QLatin1String("%D"), server.dialect3())
            .replace(QLatin1String("%R"), QString::number(closedPort_));
    }

    void writeSettings(const QString& password) const
    {
        const QString path = dir.filePath(QStringLiteral("polaczenie.ini"));
        testing::WriteBytes(path, QStringLiteral("[Polaczenie]\nuser_name=SYSDBA\npassword=%1\nlc_ctype=UTF8\n"
                                                 "connect_timeout=3\n")
                                      .arg(password)
                                      .toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }

    // The program run with the given arguments, through wrapper (a command
    // that ends by running what follows it) when one is given.
    ProgramRun run(const QStringList& arguments, const QStringList& wrapper = {}) const
    {
        const QStringList command = wrapper + QStringList{QStringLiteral("env"),
                                                          QStringLiteral("XDG_CONFIG_HOME=") + home,
                                                          QStringLiteral("HOME=") + home, program}
                                    + arguments;
        return testing::runProgram(command.first(), command.mid(1));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.available(), "run through ./test.sh: the throwaway server is not running");
        QVERIFY(dir.isValid());
        // "nobody" runs the program too.
        QFile::setPermissions(dir.path(), QFile::Permissions(0x7777));
        program = dir.filePath(QStringLiteral("LaczIb"));
        QVERIFY(QFile::copy(QStringLiteral(LACZIB_PROGRAM), program));
        home = dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        QFile::setPermissions(home, QFile::Permissions(0x7777));
        writeSettings(server.password);
        const ProgramRun made = testing::isql(
            QString(), server.password,
            QStringLiteral("create database '%1' user 'SYSDBA' password '%2';\n"
                           "create table substancje (id integer);\n"
                           "insert into substancje values (1);\ninsert into substancje values (2);\ncommit;\n")
                .arg(expand(QStringLiteral("%S:%T/dobra.fb")), server.password));
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        const ProgramRun empty = testing::isql(QString(), server.password,
                                               QStringLiteral("create database '%1' user 'SYSDBA' password '%2';\n")
                                                   .arg(expand(QStringLiteral("%S:%T/pusta.fb")), server.password));
        QVERIFY2(empty.exitCode == 0, qPrintable(empty.output));

        closed_ = std::make_unique<testing::ClosedPort>();
        closedPort_ = closed_->port();
    }


    void diagnose_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("wrapper"); // "", "nobody", "noclient"
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected"); // in the report
        QTest::newRow("good server") << "%S:%T/dobra.fb" << "" << true << 0
                                     << "Wynik: Baza 127.0.0.1/%1:%T/dobra.fb jest osiągalna i czytelna";
        QTest::newRow("echo refused, port works") << "%S:%T/dobra.fb" << "nobody" << true << 0
                                                  << "[!] Echo ICMP";
        QTest::newRow("name does not resolve") << "serwer-bazy.invalid:/x.fb" << "" << true << 5
                                               << "[X] Nazwa serwera";
        QTest::newRow("refused port") << "127.0.0.1/%R:/x.fb" << "" << true << 6
                                      << "Wynik: Port %R na 127.0.0.1 odrzuca połączenia";
        QTest::newRow("wrong password") << "%S:%T/dobra.fb" << "" << false << 7 << "[X] Przyłączenie do bazy";
        QTest::newRow("no table substancje") << "%S:%T/pusta.fb" << "" << true << 8 << "[X] Odczyt próbny";
        QTest::newRow("no client library") << "%S:%T/dobra.fb" << "noclient" << true << 3
                                           << "[X] Biblioteka klienta";
    }

    void diagnose()
    {
        QFETCH(QString, path);
        QFETCH(QString, wrapper);
        QFETCH(bool, rightPassword);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        const QString password = rightPassword ? server.password : QStringLiteral("zle-haslo-5678");
        writeSettings(password);
        QStringList wrap;
        if (wrapper == QLatin1String("nobody")) {
            wrap = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"),
                    // The throwaway server's private root is the server's
                    // alone; the client of "nobody" reads the system's.
                    QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("FIREBIRD"), QStringLiteral("-u"),
                    QStringLiteral("FIREBIRD_LOCK")};
        } else if (wrapper == QLatin1String("noclient")) {
            // The client's file made empty for the child alone: its own mount
            // namespace with /dev/null over it.
            const diag::ClientLibraryFacts facts =
                diag::readClientLibraryFacts(Bibl::Places::ofThisProgram().clientLibraries);
            QVERIFY(facts.loaded);
            wrap = {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount --bind /dev/null \"$0\" && exec \"$@\""), facts.realFile};
        }
        const ProgramRun r = run({QStringLiteral("--diagnose"), expand(path)}, wrap);
        QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("exit %1\n%2").arg(r.exitCode).arg(r.output)));
        QVERIFY2(r.output.contains(expand(expected).replace(QLatin1String("%1"), server.port)), qPrintable(r.output));
        QVERIFY2(r.output.contains(QLatin1String("Wynik: ")), qPrintable(r.output));
        QVERIFY2(!r.output.contains(password), qPrintable(r.output));
    }

    // Without a path the one saved in merido.ini is diagnosed.
    void savedPath()
    {
        writeSettings(server.password);
        testing::WriteBytes(home + QStringLiteral("/TALVEN KD/Merido/merido.ini"),
                            expand(QStringLiteral("[BIBLIOTEKA]\r\nPLIK=127.0.0.1/%R:/zapisana.fb\r\n")).toUtf8());
        const ProgramRun r = run({QStringLiteral("--diagnose")});
        QVERIFY2(r.exitCode == 6, qPrintable(r.output));
        QVERIFY2(r.output.contains(expand(QStringLiteral("Baza: 127.0.0.1/%R:/zapisana.fb"))), qPrintable(r.output));
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "  8  odczyt bazy";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "LaczIb 1.0.0\n";
        QTest::newRow("unknown option") << QStringList{"--diagnoza"} << 1 << "nieznana opcja --diagnoza";
        QTest::newRow("two paths") << QStringList{"--diagnose", "a:/x", "b:/y"} << 1 << "najwyżej jedną ścieżkę";
    }

    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        const ProgramRun r = run(arguments);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.output.contains(expected), qPrintable(r.output));
    }
};

LACZIB_TEST_MAIN(TestDiagnoseCli)
#include "tst_diagnose_cli.moc"
