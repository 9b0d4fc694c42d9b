#pragma once
// What the window tests share: a main() that starts the tool as the program
// does, answering the real modal dialogs, and the throwaway server's settings.
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testing {

// A modal box as the user saw it.
struct SeenBox {
    QString objectName; // "Notice", "Question", "ErrorReporter", "VersionDialog", ...
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Answers the modal message boxes that open while it lives, in order: each
// gets the next answer (OK / the default when the queue is empty) and is
// recorded. Polls the active modal widget; every wait is bounded.
class DialogScript : public QObject {
public:
    explicit DialogScript(std::deque<QMessageBox::StandardButton> answers = {});
    ~DialogScript() override;
    const std::vector<SeenBox>& seen() const { return seen_; }
    // The boxes of one kind ("Notice", "ErrorReporter", ...).
    std::vector<SeenBox> seen(const QString& objectName) const;
    // Also answers a non-message-box modal dialog (a file dialog) with this
    // function; it gets the dialog and must close it.
    void setOtherDialogHandler(std::function<void(QWidget*)> handler) { other_ = std::move(handler); }

private:
    void poll();
    std::deque<QMessageBox::StandardButton> answers_;
    std::vector<SeenBox> seen_;
    QTimer timer_;
    std::function<void(QWidget*)> other_;
};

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
    // Runs SQL through isql-fb as SYSDBA on the given database; returns its output.
    QString isql(const QString& database, const QString& sql) const;
};

// A file's bytes, and writing them (folders created); both stop the test
// program when the file system refuses.
QByteArray FileBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);

// Writes the connection settings file into dir and points the tool at it.
QString UseConnectionSettings(const QString& dir, const QString& user, const QString& password,
                              const QString& lcCtype = QStringLiteral("WIN1250"));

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

// Starts the tool's process-wide state the way main() does, with the
// per-user folder in a fresh temporary folder; then runs the QtTest object.
int RunTests(QObject& test, int argc, char** argv);

} // namespace testing

#define LACZIB_TEST_MAIN(TestClass)                                                                    \
    int main(int argc, char** argv)                                                                    \
    {                                                                                                  \
        TestClass test;                                                                                \
        return testing::RunTests(test, argc, argv);                                                    \
    }
