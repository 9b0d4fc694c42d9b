/*
 * Runs outside programs to their end and collects what they print, feeds SQL to Firebird's
 * isql-fb, reads and writes test files and writes the connection settings file. runProgram is the
 * base. isql passes its SQL on standard input, and TestServer's isql and attachments add the
 * server's TCP path and password, taken from environment variables. Outside Windows, Fifo makes a
 * named pipe and starts a writer thread. After a grace period the thread keeps opening the pipe
 * for writing, which frees a reader blocked in open(). The destructor stops it through the shared
 * mutex, flag and condition variable, then joins it.
 */
#include "support/Fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <chrono>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testing {

// Every wait is bounded: ten seconds to start, two minutes to finish and five more after a kill.
// exitCode stays -1 unless the process ended normally within the limit.
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return {-1, program + QStringLiteral(" did not start: ") + p.errorString()};
    // The whole input is written and the write channel is closed before the wait. A program that
    // reads standard input to its end, such as isql, then sees the end and can finish.
    p.write(input);
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(120000);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    ProgramRun run;
    // Both channels are read only after the end, so they are concatenated rather than interleaved.
    run.output = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    if (!finished)
        run.output += program + QStringLiteral(" did not finish");
    else if (p.exitStatus() == QProcess::NormalExit)
        run.exitCode = p.exitCode();
    return run;
}

QString copyOfThisProgram(const QString& dir, const QString& name)
{
    const QString path = dir + QLatin1Char('/') + name;
    // QFile::copy does not overwrite, so a name can be copied into a folder only once. The owner
    // needs execute rights so the copy can be started, and any failure ends the test program.
    if (!QFile::copy(QCoreApplication::applicationFilePath(), path)
        || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qFatal("cannot copy the test program to %s", qPrintable(path));
    return path;
}

ProgramRun isql(const QString& database, const QString& password, const QString& sql)
{
    QStringList args{QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"),
                     QStringLiteral("SYSDBA")};
    if (!password.isEmpty())
        args << QStringLiteral("-password") << password;
    // With neither a database nor a password, the SQL itself must create or connect to a database.
    if (!database.isEmpty())
        args << database;
    return runProgram(QStringLiteral("isql-fb"), args, sql.toUtf8());
}

TestServer TestServer::fromEnvironment()
{
    TestServer s;
    s.port = qEnvironmentVariable("FB_TEST_PORT");
    s.password = qEnvironmentVariable("FB_TEST_PASSWORD");
    s.dataDir = qEnvironmentVariable("FB_TEST_DATA");
    return s;
}

QString TestServer::tcpPath(const QString& file) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(port, file);
}

QString TestServer::isql(const QString& database, const QString& sql) const
{
    return testing::isql(tcpPath(database), password, sql).output;
}

int TestServer::attachments(const QString& database) const
{
    // With heading off, only the count is printed, so the trimmed output parses as a number. The
    // filters leave out system attachments and isql's own connection.
    const QString out = isql(database, QStringLiteral("set heading off; select count(*) from mon$attachments "
                                                      "where mon$system_flag = 0 and "
                                                      "mon$attachment_id <> current_connection;\n"));
    bool ok = false;
    // Any other output, such as an isql error text, fails toInt and yields -1.
    const int n = out.trimmed().toInt(&ok);
    if (!ok)
        qWarning("isql said: %s", qPrintable(out));
    return ok ? n : -1;
}

qint64 TestServer::pid() const
{
    // The pid file lies in the folder named by FB_TEST_DIR. A missing file gives 0, and so does
    // unparsable content, since toLongLong returns 0 on failure.
    QFile pidFile(qEnvironmentVariable("FB_TEST_DIR") + QStringLiteral("/server.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    return pidFile.readAll().trimmed().toLongLong();
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    // The parent folders are created first so that a fresh path can be written. A short write
    // counts as a failure.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString writeConnectionSettings(const QString& dir, const QString& user, const QString& password,
                                const QString& lcCtype)
{
    const QString path = dir + QStringLiteral("/polaczenie.ini");
    // Example: user SYSDBA, password x and the default WIN1250 give a [Polaczenie] section with
    // three keys.
    WriteBytes(path, QStringLiteral("[Polaczenie]\nuser_name=%1\npassword=%2\nlc_ctype=%3\n")
                         .arg(user, password, lcCtype)
                         .toUtf8());
    return path;
}

#ifndef Q_OS_WIN
Fifo::Fifo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // If the path already exists or mkfifo is refused, no thread is started, and the destructor
    // finds writer_ not joinable.
    made_ = ::mkfifo(name.constData(), 0600) == 0;
    if (!made_)
        return;
    writer_ = std::thread([this, name] {
        // The thread holds mutex_ except while wait_for sleeps, so the destructor can set
        // finished_ only between rounds.
        std::unique_lock lock(mutex_);
        if (done_.wait_for(lock, std::chrono::seconds(10), [this] { return finished_; }))
            return;
        // From then on every reader that waits is freed, for at most a
        // minute: an open for writing succeeds only while one waits in open().
        for (int round = 0; round < 600; ++round) {
            // With O_NONBLOCK the open fails at once when no reader waits, so the thread never
            // blocks here. The descriptor is closed straight away, and the reader sees end of
            // file.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            // 600 rounds of 100 ms bound the freeing to about a minute.
            if (done_.wait_for(lock, std::chrono::milliseconds(100), [this] { return finished_; }))
                return;
        }
    });
}

Fifo::~Fifo()
{
    {
        const std::lock_guard lock(mutex_);
        // finished_ is set under the lock before the notify, so the wait predicate cannot miss it.
        finished_ = true;
    }
    done_.notify_one();
    if (writer_.joinable())
        writer_.join();
}
#endif

} // namespace testing
