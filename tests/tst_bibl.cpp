// Folders, path rules and the start-up of a program without windows.
#include "support/CoreTestSupport.h"

#include "core/common/Bibl.h"
#include "core/common/CoreStartup.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <csignal>

namespace {

// Sets an environment variable for one scope and puts the old value back.
class EnvGuard {
public:
    // had_ is read separately from the value, so a variable set to an empty value is told apart
    // from one not set. The destructor then restores it or removes it accordingly.
    EnvGuard(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

// Checks Bibl's path and folder rules. It also checks the windowless start-up and the crash
// message by starting copies of this program with arguments handled in main.
class TestBibl : public QObject {
    Q_OBJECT
private slots:
    void stripQuotes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Every double quote is removed wherever it stands: the second row loses its two quotes,
        // while single quotes are kept.
        QTest::newRow("quoted path") << "\"C:\\Dane\\baza.fb\"" << "C:\\Dane\\baza.fb";
        QTest::newRow("quotes inside") << "10.0.0.1:\"C:\\a\"b\\x.fb" << "10.0.0.1:C:\\ab\\x.fb";
        QTest::newRow("no quotes") << "/srv/baza.fb" << "/srv/baza.fb";
        // Three quotes and nothing else leave an empty string.
        QTest::newRow("only quotes") << "\"\"\"" << "";
        QTest::newRow("single quotes stay") << "'a'" << "'a'";
    }
    void stripQuotes()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Bibl::StripQuotes(text), expected);
    }

    void trailingSeparator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString s = QDir::separator();
        // An empty path becomes the separator alone, and a path already ending in one is
        // unchanged.
        QTest::newRow("empty") << "" << s;
        QTest::newRow("plain") << "a" + s + "b" << "a" + s + "b" + s;
        QTest::newRow("already") << "a" + s << "a" + s;
        QTest::newRow("server path") << "host:" + s + "x" << "host:" + s + "x" + s;
    }
    void trailingSeparator()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Bibl::includeTrailingPathDelimiter(text), expected);
    }

    // The file name goes after the separator of the path it lands in: the
    // server's own for a server path, this machine's for a local one.
    void trailingDatabaseSeparator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString s = QDir::separator();
        QTest::newRow("Windows server, ends with separator") << "host/3050:C:\\dane\\" << "host/3050:C:\\dane\\";
        QTest::newRow("Windows server") << "host/3050:C:\\dane" << "host/3050:C:\\dane\\";
        QTest::newRow("drive only") << "192.168.0.11:C:" << "192.168.0.11:C:\\";
        QTest::newRow("drive-relative") << "srv:D:dane" << "srv:D:dane\\";
        QTest::newRow("drive with slashes") << "srv:C:/dane" << "srv:C:/dane/";
        QTest::newRow("backslash path") << "srv:\\dane" << "srv:\\dane\\";
        QTest::newRow("Linux server") << "host:/srv/dane" << "host:/srv/dane/";
        QTest::newRow("Linux server, ends with separator") << "host:/srv/dane/" << "host:/srv/dane/";
        // The first separator after the host decides: here a slash comes before the backslash, so
        // a slash is added.
        QTest::newRow("first separator decides") << "host:/srv/a\\b" << "host:/srv/a\\b/";
        QTest::newRow("relative, no separator") << "host:dane" << "host:dane/";
        // A drive on Windows, a host "C" elsewhere: a backslash either way.
        QTest::newRow("drive letter alone") << "C:\\dane" << "C:\\dane\\";
        QTest::newRow("IPv6, Windows") << "[::1]:C:\\dane" << "[::1]:C:\\dane\\";
        QTest::newRow("IPv6 with port, Linux") << "[fe80::1]/3050:/srv/dane" << "[fe80::1]/3050:/srv/dane/";
        QTest::newRow("URL, Windows") << "inet://host:3050/C:\\dane" << "inet://host:3050/C:\\dane\\";
        QTest::newRow("URL, Linux") << "inet4://host//srv/dane" << "inet4://host//srv/dane/";
        QTest::newRow("xnet") << "xnet://D:\\dane" << "xnet://D:\\dane\\";
        // Quotes are kept, so the separator goes after the closing quote. A path whose quoted
        // inside ends in a backslash counts as already ending in one.
        QTest::newRow("quoted server path") << "\"host:C:\\dane\"" << "\"host:C:\\dane\"\\";
        QTest::newRow("quoted, ends with separator") << "\"host:C:\\dane\\\"" << "\"host:C:\\dane\\\"";
        QTest::newRow("local") << "/srv/dane" << "/srv/dane" + s;
        QTest::newRow("local, empty") << "" << s;
        // A colon at the start, or with nothing after it, is no host separator, so these rows
        // count as local and get this machine's separator.
        QTest::newRow("leading colon is no host") << ":dane" << ":dane" + s;
        QTest::newRow("host without a path is no host") << "host:" << "host:" + s;
    }
    void trailingDatabaseSeparator()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Bibl::includeTrailingDatabasePathDelimiter(text), expected);
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // The rows fix the rule: the folders are dropped, the name is cut at its first full stop,
        // the first letter keeps its case and the rest is lower-cased. For example, lACZ gives
        // lacz.
        QTest::newRow("plain") << "/opt/x/LaczIb" << "Laczib";
        QTest::newRow("cut at first full stop") << "/opt/x.y/LACZ.IB.exe" << "Lacz";
        QTest::newRow("first kept as is") << "lACZ" << "lacz";
    }
    void applicationTitle()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(Bibl::applicationTitle(path), expected);
    }

    // A program without windows gets a plain application object, named as
    // the toolkit names the program (Qt's own name would be "LaczIb"), and
    // Bibl's state until the object has gone.
    void coreStartup()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The child is a copy named LaczIb, so the application name comes from that file name. It
        // takes main's --startup-child branch.
        const testing::ProgramRun child = testing::runProgram(
            testing::copyOfThisProgram(dir.path(), QStringLiteral("LaczIb")), {QStringLiteral("--startup-child")});
        QCOMPARE(child.exitCode, 0);
        // The folder name must be set while the start-up lives and still set when the application
        // object is destroyed, then be empty once the start-up has gone.
        const QString expected = QStringLiteral("name: Laczib\nwindows: no\nrunning: %1\napplication gone: %1\nended: \n")
                                     .arg(QDir::toNativeSeparators("TALVEN KD/Merido"));
        QCOMPARE(child.output, expected);
    }

    void userDataFolderIsCreated()
    {
        QTemporaryDir base;
        // Setting userRoot by hand points the per-user folder into a temporary one. UserDataFolder
        // also creates the folders and returns a native path ending in a separator.
        Bibl::Places places;
        places.userRoot = base.path();
        const QString folder = places.UserDataFolder();
        QCOMPARE(folder, QDir::toNativeSeparators(base.path() + "/TALVEN KD/Merido/"));
        QVERIFY(QDir(base.path() + "/TALVEN KD").exists());
        QVERIFY(QDir(folder).exists());
        // An explicit subfolder replaces the default one under the same root and is created as
        // well.
        QCOMPARE(places.UserDataFolder("Inny/Pod"), QDir::toNativeSeparators(base.path() + "/Inny/Pod/"));
        QVERIFY(QDir(base.path() + "/Inny/Pod").exists());
    }

    void userDataFolderFallbacks()
    {
        QTemporaryDir home;
        // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
        {
            // Because the relative XDG_CONFIG_HOME is skipped, the expected folder lies under
            // HOME/.config.
            EnvGuard xdg("XDG_CONFIG_HOME", "relative/dir");
            EnvGuard h("HOME", home.path().toLocal8Bit());
            QCOMPARE(Bibl::Places::ofThisProgram().UserDataFolder(),
                     QDir::toNativeSeparators(home.path() + "/.config/TALVEN KD/Merido/"));
        }
        // No usable base at all: the program folder, and nothing is created.
        QTemporaryDir cwd;
        const QString oldCwd = QDir::currentPath();
        // The working folder is switched to an empty temporary one, so the last check can show
        // that nothing was created relative to it.
        QDir::setCurrent(cwd.path());
        {
            // Both variables are set but empty, and the test expects this to leave userRoot empty.
            EnvGuard xdg("XDG_CONFIG_HOME", "");
            EnvGuard h("HOME", "");
            const Bibl::Places places = Bibl::Places::ofThisProgram();
            QVERIFY(places.userRoot.isEmpty());
            QCOMPARE(places.UserDataFolder(), places.ProgramFolder());
        }
        // The old working folder is put back before the check, and before cwd's destructor removes
        // the folder.
        QDir::setCurrent(oldCwd);
        QVERIFY(QDir(cwd.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // The program's own places, and the fallbacks of a run without system
    // folders.
    void placesOfThisProgram()
    {
        // The expected values are those of this build's system: /var/lib for common data and
        // libfbclient.so.2 as the first client library.
        const Bibl::Places places = Bibl::Places::ofThisProgram();
        const QString programFolder =
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator();
        QCOMPARE(places.ProgramFolder(), programFolder);
        QCOMPARE(places.CommonDataFolder(), QStringLiteral("/var/lib"));
        QCOMPARE(places.connectionSettingsPath, programFolder + QStringLiteral("polaczenie.ini"));
        QCOMPARE(places.clientLibraries.value(0), QStringLiteral("libfbclient.so.2"));

        // Edited copies show the fallbacks: an empty commonRoot makes CommonDataFolder equal
        // ProgramFolder, and programDir gains a trailing separator.
        Bibl::Places other = places;
        other.commonRoot = QStringLiteral("/srv/wspolne");
        QCOMPARE(other.CommonDataFolder(), QStringLiteral("/srv/wspolne"));
        other.commonRoot.clear();
        QCOMPARE(other.CommonDataFolder(), programFolder);
        other.programDir = QStringLiteral("/opt/laczib/bin");
        QCOMPARE(other.ProgramFolder(), QStringLiteral("/opt/laczib/bin/"));
        QCOMPARE(other.CommonDataFolder(), QStringLiteral("/opt/laczib/bin/"));
    }

    void crashLeavesAMessage()
    {
        QProcess child;
        // The child takes main's --crash-child branch, which raises SIGSEGV under CoreStartup.
        child.start(QCoreApplication::applicationFilePath(), {"--crash-child"});
        QVERIFY(child.waitForFinished(30000));
        // CrashExit means the signal ended the child; it did not exit. Its standard error must
        // still name the signal.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(err.contains("fatal error") && err.contains("SIGSEGV"), qPrintable(err));
    }
};

int main(int argc, char** argv)
{
    // The child branches are checked before any test object is made, so a child never runs the
    // tests.
    if (argc > 1 && qstrcmp(argv[1], "--crash-child") == 0) {
        Bibl::CoreStartup startup(argc, argv);
        std::raise(SIGSEGV);
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "--startup-child") == 0) {
        // out is made outside the start-up's scope so that it can still print after the
        // application object and the start-up are gone.
        QTextStream out(stdout);
        {
            Bibl::CoreStartup startup(argc, argv);
            out << "name: " << QCoreApplication::applicationName() << '\n';
            out << "windows: " << (startup.application().inherits("QGuiApplication") ? "yes" : "no") << '\n';
            out << "running: " << Bibl::AppFolderName << '\n';
            // The expected output needs this line before "ended:", so the application object must
            // be destroyed by the end of this scope.
            QObject::connect(&startup.application(), &QObject::destroyed,
                             [&out] { out << "application gone: " << Bibl::AppFolderName << '\n'; });
        }
        // Printed after the start-up is gone, and the test expects the folder name to be empty
        // here.
        out << "ended: " << Bibl::AppFolderName << '\n';
        return 0;
    }
    // Without a child argument, the process runs the tests under the core start-up.
    TestBibl test;
    return testing::runCoreTests(test, argc, argv);
}

#include "tst_bibl.moc"
