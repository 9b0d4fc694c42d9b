#pragma once
// What the tests and the benchmarks share and what needs no display: the
// throwaway server's settings, isql and other programs run to their end,
// files read and written, the connection settings file, a FIFO.
#include "core/common/Worker.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace testing {

// Runs the QtTest object in a process started as the tool's programs start
// (Startup: Bibl::CoreStartup or Bibl::Startup), with the per-user folder in
// a fresh temporary folder, so that no test reads or writes the real one.
template <class Startup>
int runTestsUnder(QObject& test, int argc, char** argv)
{
    int rc = 0;
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        Startup startup(argc, argv);
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&test, argc, argv);
    }
    // As the program ends: a thread a test let go of while it was blocked in
    // the client does not hold the process.
    return Bibl::EndProcess(rc);
}

// A program run to its end: its exit code (-1 when it did not start, did
// not end within two minutes and was killed, or crashed) and what it
// printed, standard output first, then standard error.
struct ProgramRun {
    int exitCode = -1;
    QString output;
};
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QByteArray& input = {});

// A copy of the running test program under another file name in dir, for
// what depends on the program's name; its path.
QString copyOfThisProgram(const QString& dir, const QString& name);

// Runs SQL through Firebird's isql-fb as SYSDBA in the UTF8 character set,
// on database when one is given (a TCP path, or a file for the embedded
// engine), else on the one the SQL creates or connects to; the password
// only when one is given (the embedded engine checks none).
ProgramRun isql(const QString& database, const QString& password, const QString& sql);

// The throwaway server that test.sh started (scripts/fbserver.sh).
struct TestServer {
    QString port;
    QString password;
    QString dataDir;
    bool available() const { return !port.isEmpty(); }
    static TestServer fromEnvironment();
    // host/port:file, the form the client takes for a TCP connection.
    QString tcpPath(const QString& file) const;
    QString dialect3() const { return dataDir + QStringLiteral("/dialect3.fb"); }
    QString dialect1() const { return dataDir + QStringLiteral("/dialect1.fb"); }
    // isql on the given database of this server, as SYSDBA; what it printed.
    QString isql(const QString& database, const QString& sql) const;
    // Connections to the database that the server has, besides the one isql
    // opens to count them; -1 (and a warning) when isql failed.
    int attachments(const QString& database) const;
    // The server's process (its pid file), 0 when unknown.
    qint64 pid() const;
};

// A file's bytes, and writing them (folders created); both stop the test
// program when the file system refuses.
QByteArray FileBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);

// Writes the connection settings file (polaczenie.ini) into dir, as an
// administrator would, and returns its path.
QString writeConnectionSettings(const QString& dir, const QString& user, const QString& password,
                                const QString& lcCtype = QStringLiteral("WIN1250"));

#ifndef Q_OS_WIN
// A FIFO made at path for one test. Opening a FIFO to read waits for a
// writer; should the code under test do that, writers come along after ten
// seconds, so the fault shows as a failed check (an empty file read)
// instead of a test that never ends.
class Fifo {
public:
    explicit Fifo(const QString& path);
    ~Fifo();
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    bool made() const { return made_; }

private:
    bool made_ = false;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread writer_;
};
#endif

} // namespace testing

// A main() that runs the test class through runner (runCoreTests, runTests).
#define LACZIB_TEST_MAIN_WITH(runner, TestClass)                                                       \
    int main(int argc, char** argv)                                                                    \
    {                                                                                                  \
        TestClass test;                                                                                \
        return runner(test, argc, argv);                                                               \
    }
