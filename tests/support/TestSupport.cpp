#include "support/TestSupport.h"

#include "core/db/IBDatabase.h"
#include "core/common/Bibl.h"
#include "gui/common/DialogTexts.h"
#include "gui/common/ErrorReporter.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing {

DialogScript::DialogScript(std::deque<QMessageBox::StandardButton> answers) : answers_(std::move(answers))
{
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, &DialogScript::poll);
    timer_.start();
}

DialogScript::~DialogScript() = default;

std::vector<SeenBox> DialogScript::seen(const QString& objectName) const
{
    std::vector<SeenBox> out;
    for (const SeenBox& b : seen_)
        if (b.objectName == objectName)
            out.push_back(b);
    return out;
}

void DialogScript::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // Boxes live on the stack, so a new one may reuse an old one's address:
    // mark each one answered instead of remembering pointers.
    if (!modal || modal->property("answeredByScript").toBool())
        return;
    modal->setProperty("answeredByScript", true);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        SeenBox seen;
        seen.objectName = box->objectName();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        seen_.push_back(seen);
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        QAbstractButton* button = answer != QMessageBox::NoButton ? box->button(answer) : nullptr;
        if (!button)
            button = box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton())
                                          : box->buttons().value(0);
        // Clicked later so that the box's own event loop is running.
        QTimer::singleShot(0, button, [button] { button->click(); });
    } else if (other_) {
        QTimer::singleShot(0, modal, [this, modal] { other_(modal); });
    }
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
    QProcess p;
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                                         QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                         QStringLiteral("-password"), password, tcpPath(database)});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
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
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString UseConnectionSettings(const QString& dir, const QString& user, const QString& password,
                              const QString& lcCtype)
{
    const QString path = dir + QStringLiteral("/polaczenie.ini");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(QStringLiteral("[Polaczenie]\nuser_name=%1\npassword=%2\nlc_ctype=%3\n")
                .arg(user, password, lcCtype)
                .toUtf8());
    f.close();
    db::SetConnectionSettingsPathForTesting(path);
    return path;
}

Fifo::Fifo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    made_ = ::mkfifo(name.constData(), 0600) == 0;
    if (!made_)
        return;
    writer_ = std::thread([this, name] {
        std::unique_lock lock(mutex_);
        if (done_.wait_for(lock, std::chrono::seconds(10), [this] { return finished_; }))
            return;
        // From then on every reader that waits is freed, for at most a
        // minute: an open for writing succeeds only while one waits in open().
        for (int round = 0; round < 600; ++round) {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            if (done_.wait_for(lock, std::chrono::milliseconds(100), [this] { return finished_; }))
                return;
        }
    });
}

Fifo::~Fifo()
{
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_one();
    if (writer_.joinable())
        writer_.join();
}

int RunTests(QObject& test, int argc, char** argv)
{
    // The per-user folder of every test run is a fresh temporary one, so no
    // test reads or writes the real profile.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    Bibl::installCrashHandler();
    Bibl::Initialization();
    Bibl::TApplication app(argc, argv);
    Bibl::installDialogTexts();
    QTEST_SET_MAIN_SOURCE_PATH
    const int rc = QTest::qExec(&test, argc, argv);
    Bibl::Finalization();
    return rc;
}

} // namespace testing
