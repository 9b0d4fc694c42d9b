// How a program with the window starts and ends (the same for the program,
// its tests, benchmarks and tools), and the application object's own part:
// what escapes a handler is reported and the program runs on.
#include "support/TestSupport.h"

#include "core/common/Bibl.h"
#include "core/common/Errors.h"
#include "gui/common/ErrorReporter.h"
#include "gui/common/Startup.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTextStream>

#include <csignal>
#include <pthread.h>

namespace {

class Thrower : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override { throw Bibl::Error(QStringLiteral("z obsługi zdarzenia")); }
};

// tst_startup --child: what the process holds while the start-up lives and
// when each part of it has gone.
int childMain(int argc, char** argv)
{
    QTextStream out(stdout);
    {
        Bibl::Startup startup(argc, argv);
        out << "name: " << QCoreApplication::applicationName() << '\n';
        out << "running: " << Bibl::AppFolderName << '\n';
        QObject::connect(&startup.application(), &QObject::destroyed,
                         [&out] { out << "application gone: " << Bibl::AppFolderName << '\n'; });
    }
    out << "ended: " << Bibl::AppFolderName << '\n';
    return 0;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // The tests run under the program's own start-up.
    void startsAsTheProgramDoes()
    {
        QVERIFY(dynamic_cast<Bibl::TApplication*>(QCoreApplication::instance()));
        QCOMPARE(Bibl::AppFolderName, QDir::toNativeSeparators("TALVEN KD/Merido"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Tak"));
        sigset_t blocked;
        QCOMPARE(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            QVERIFY2(sigismember(&blocked, sig) == 1, qPrintable(QString::number(sig)));
    }

    // Named as the toolkit names the program (Qt's own name would be
    // "LaczIb"); finalisation in the reverse order: the application object
    // goes while Bibl's state still stands, then Bibl's finalisation clears
    // it.
    void startsAndEndsInOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const testing::ProgramRun child =
            testing::runProgram(testing::copyOfThisProgram(dir.path(), QStringLiteral("LaczIb")), {QStringLiteral("--child")});
        QCOMPARE(child.exitCode, 0);
        const QString expected = QStringLiteral("name: Laczib\nrunning: %1\napplication gone: %1\nended: \n")
                                     .arg(QDir::toNativeSeparators("TALVEN KD/Merido"));
        QVERIFY2(child.output.startsWith(expected), qPrintable(child.output));
    }

    void escapingErrorsAreReportedAndTheToolRunsOn()
    {
        QPushButton button;
        int runs = 0;
        QObject::connect(&button, &QPushButton::clicked, &button, [&] {
            Bibl::guarded([&] {
                ++runs;
                throw Bibl::Error(QStringLiteral("Błąd klienta: zażółć"));
            });
        });
        Thrower thrower;
        testing::DialogScript script;
        button.click();
        button.click();
        QTest::mouseClick(&thrower, Qt::LeftButton);
        QCOMPARE(runs, 2);
        QCOMPARE(script.seen().size(), size_t(3));
        QCOMPARE(script.seen()[0].objectName, QStringLiteral("ErrorReporter"));
        QCOMPARE(script.seen()[0].title, QCoreApplication::applicationName());
        QCOMPARE(script.seen()[0].text, QStringLiteral("Błąd klienta: zażółć"));
        QCOMPARE(script.seen()[2].text, QStringLiteral("z obsługi zdarzenia"));
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    TestStartup test;
    return testing::runTests(test, argc, argv);
}

#include "tst_startup.moc"
