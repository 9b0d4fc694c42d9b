// The worker that takes blocking calls off the window's thread: order,
// outcomes and errors delivered on the owner's thread, a context that goes
// away, letting go of a blocked job, and a process that ends at once while
// an abandoned attach still waits for a server (a child run of this program).
#include "support/CoreTestSupport.h"
#include "support/Waits.h"

#include "core/common/Worker.h"
#include "core/db/IBDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <iberror.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A gate a job waits at; every wait is bounded.
class Gate {
public:
    // Opening twice would make the promise throw std::future_error, so each gate here is opened
    // once.
    void open() { promise_.set_value(); }
    // True once the gate is opened; false after thirty seconds, so a test whose gate never opens
    // fails instead of hanging. The shared_future lets this const wait run from the job's thread
    // and the test's thread alike.
    bool wait() const { return future_.wait_for(30s) == std::future_status::ready; }

private:
    std::promise<void> promise_;
    // Must stay declared after promise_: members are initialized in declaration order, so the
    // promise already exists when this initializer takes its future.
    std::shared_future<void> future_ = promise_.get_future().share();
};

// Flushed at once, so the parent process reading this child's output sees the line before the
// child ends.
void say(const QString& line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

// tst_worker --child PORT: attaches through a worker to 127.0.0.1/PORT (a
// port of the parent that never answers), lets go of the worker while the
// attach waits, and ends as main() ends.
int childMain(int argc, char** argv)
{
    // main only routes here with argc at least 3, so argv[2] is the port given after --child.
    const QString port = QString::fromLatin1(argv[2]);
    {
        // Kept in an inner scope so the application object is gone before the process ends through
        // Bibl::EndProcess.
        QCoreApplication app(argc, argv);
        // Shared so the job lambda still owns the promise if it outlives this scope, which it does
        // once the worker is let go mid-attach.
        auto started = std::make_shared<std::promise<void>>();
        std::future<void> attaching = started->get_future();
        {
            Bibl::Worker worker;
            QObject context;
            // The outcome handler is empty: the child only cares that the attach is left blocking,
            // not about its result.
            worker.post(
                &context,
                [started, port] {
                    db::TIBDatabase database;
                    database.setParams({QStringLiteral("SYSDBA"), QStringLiteral("x"), QStringLiteral("WIN1250"),
                                        db::MaxConnectTimeout, Bibl::Places::ofThisProgram().clientLibraries});
                    database.DatabaseName = QStringLiteral("127.0.0.1/%1:/brak/baza.fb").arg(port);
                    // Set before Open, because Open blocks against the unanswered port; the wait
                    // below then knows the job reached the attach.
                    started->set_value();
                    database.Open();
                },
                [](std::future<void>) {});
            // Exit code 2 marks a job that never started; the parent expects 0.
            if (attaching.wait_for(30s) != std::future_status::ready)
                return 2;
            // Into the client's wait.
            QThread::msleep(300);
        }
        // Printed after the worker was destroyed at the end of the block above while Open still
        // waits; the parent expects "ENDING 1", the abandoned thread still counted.
        say(QStringLiteral("ENDING %1").arg(Bibl::WorkerThreadsRunning()));
    }
    // The parent checks for a normal exit with code 0 within a second of "ENDING".
    return Bibl::EndProcess(0);
}

} // namespace

// Tests for Bibl::Worker: the order jobs run in, the thread their outcomes arrive on, exceptions
// carried unchanged, outcomes dropped for a destroyed context, letting go of a blocked job, and
// process exit while an abandoned attach waits.
class TestWorker : public QObject {
    Q_OBJECT

private slots:
    // Five jobs posted at once must run in posting order on one thread other than the test's, with
    // each answer delivered on the test's own thread.
    void runsInOrderAwayAndAnswersOnTheOwnersThread()
    {
        Bibl::Worker worker;
        QObject context;
        std::vector<int> ran;
        std::vector<std::thread::id> jobThreads;
        std::vector<int> results;
        std::vector<QThread*> answeredOn;
        for (int i = 0; i < 5; ++i)
            worker.post(
                &context,
                [i, &ran, &jobThreads] {
                    ran.push_back(i);
                    jobThreads.push_back(std::this_thread::get_id());
                    // Job i returns i * 10, so the answers must read 0, 10, 20, 30, 40.
                    return i * 10;
                },
                [&](std::future<int> outcome) {
                    results.push_back(outcome.get());
                    answeredOn.push_back(QThread::currentThread());
                });
        // qWaitFor spins the event loop, which the answers need because they arrive as events on
        // this thread.
        QVERIFY(QTest::qWaitFor([&] { return results.size() == 5; }, 30000));
        QCOMPARE(ran, (std::vector<int>{0, 1, 2, 3, 4}));
        QCOMPARE(results, (std::vector<int>{0, 10, 20, 30, 40}));
        QVERIFY(jobThreads.front() != std::this_thread::get_id());
        // All five jobs ran on one thread, the same as the first job's.
        QVERIFY(std::all_of(jobThreads.begin(), jobThreads.end(), [&](auto id) { return id == jobThreads.front(); }));
        QVERIFY(std::all_of(answeredOn.begin(), answeredOn.end(),
                            [](QThread* t) { return t == QThread::currentThread(); }));
    }

    // Whatever a job throws comes back from outcome.get() with its type and its fields, such as
    // the gds code, intact.
    void deliversWhatTheJobThrewUnchanged()
    {
        Bibl::Worker worker;
        QObject context;
        QString clientMessage;
        ISC_STATUS clientCode = 0;
        QString systemMessage;
        int answers = 0;
        worker.post(
            &context,
            []() -> int {
                throw db::FbError(QStringLiteral("connection rejected by remote interface"), isc_connect_reject,
                                  {isc_connect_reject});
            },
            [&](std::future<int> outcome) {
                ++answers;
                try {
                    outcome.get();
                } catch (const db::FbError& e) {
                    clientMessage = e.message();
                    clientCode = e.gdsCode();
                }
            });
        worker.post(
            &context, [] { throw Bibl::SystemError(QStringLiteral("connect"), ETIMEDOUT); },
            [&](std::future<void> outcome) {
                ++answers;
                try {
                    outcome.get();
                } catch (const Bibl::SystemError& e) {
                    systemMessage = e.message();
                }
            });
        QVERIFY(QTest::qWaitFor([&] { return answers == 2; }, 30000));
        QCOMPARE(clientMessage, QStringLiteral("connection rejected by remote interface"));
        QCOMPARE(clientCode, ISC_STATUS(isc_connect_reject));
        // Compared against a freshly built SystemError rather than fixed text, since the wording
        // for ETIMEDOUT comes from the system.
        QCOMPARE(systemMessage, Bibl::SystemError(QStringLiteral("connect"), ETIMEDOUT).message());
    }

    void dropsTheOutcomeOfAContextThatWentAway_data()
    {
        QTest::addColumn<bool>("outcomeAlreadyQueued");
        QTest::newRow("gone while the job runs") << false;
        QTest::newRow("gone with its outcome already queued") << true;
    }
    // Each row deletes the context at a different moment; either way its handler must never run,
    // while the later job's handler for a live context still does.
    void dropsTheOutcomeOfAContextThatWentAway()
    {
        QFETCH(bool, outcomeAlreadyQueued);
        Bibl::Worker worker;
        // On the heap so the test can delete it while its job is still pending.
        auto* context = new QObject;
        QObject live;
        Gate release;
        std::promise<void> secondRan;
        bool goneAnswered = false;
        bool liveAnswered = false;
        worker.post(
            context, [&release] { return release.wait(); }, [&](std::future<bool>) { goneAnswered = true; });
        worker.post(
            &live, [&secondRan] { secondRan.set_value(); }, [&](std::future<void>) { liveAnswered = true; });
        if (outcomeAlreadyQueued) {
            // No event is handled until the context is gone: by the time the
            // second job has run, the first outcome waits in the queue.
            release.open();
            QVERIFY(secondRan.get_future().wait_for(30s) == std::future_status::ready);
            delete context;
        } else {
            delete context;
            release.open();
        }
        // Outcomes arrive in order, so the first one had its turn by now.
        QVERIFY(QTest::qWaitFor([&] { return liveAnswered; }, 30000));
        QVERIFY(!goneAnswered);
    }

    void lettingGoOfABlockedJobReturnsAtOnce_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("abandon() with a clean-up job") << false;
        QTest::newRow("the worker destroyed") << true;
    }
    // abandon() or the destructor must return while the running job is still blocked, drop the job
    // queued behind it and every answer, and, for abandon, run the clean-up on the job's thread
    // after the job ends.
    void lettingGoOfABlockedJobReturnsAtOnce()
    {
        QFETCH(bool, destroy);
        // Threads let go of by earlier tests end by themselves, some only now.
        QVERIFY(QTest::qWaitFor([] { return Bibl::WorkerThreadsRunning() == 0; }, 30000));
        // Zero is guaranteed by the wait just above.
        const int threadsBefore = 0;
        // Held in a unique_ptr so the "destroyed" row can destroy the worker mid-test with
        // reset().
        auto worker = std::make_unique<Bibl::Worker>();
        QObject context;
        Gate started;
        Gate release;
        std::atomic<bool> jobEnded{false};
        std::atomic<bool> laterJobRan{false};
        std::thread::id jobThread;
        // Records the thread the clean-up ran on and whether the job had already ended when it
        // ran.
        std::promise<std::pair<std::thread::id, bool>> cleanUp;
        int answers = 0;
        worker->post(
            &context,
            [&] {
                jobThread = std::this_thread::get_id();
                started.open();
                release.wait();
                jobEnded = true;
                return 1;
            },
            [&](std::future<int>) { ++answers; });
        worker->post(
            &context, [&] { laterJobRan = true; }, [&](std::future<void>) { ++answers; });
        QVERIFY(started.wait());
        // Exactly one more thread, the one now blocked at release.
        QCOMPARE(Bibl::WorkerThreadsRunning(), threadsBefore + 1);

        if (destroy) {
            worker.reset();
        } else {
            worker->abandon([&] { cleanUp.set_value({std::this_thread::get_id(), jobEnded.load()}); });
        }
        // Back here while the job is still held at its gate: nobody waited.
        QVERIFY(!jobEnded);
        // Released only after the worker let go, so the job ends on its own.
        release.open();
        if (!destroy) {
            auto ran = cleanUp.get_future();
            QVERIFY(ran.wait_for(30s) == std::future_status::ready);
            const auto [cleanUpThread, afterJob] = ran.get();
            QVERIFY(cleanUpThread == jobThread);
            // Clean-up ran after the job returned, not alongside it.
            QVERIFY(afterJob);
        }
        QVERIFY(QTest::qWaitFor([&] { return Bibl::WorkerThreadsRunning() == threadsBefore; }, 30000));
        // Posted events are delivered first, so an answer still queued would have raised answers
        // before the check.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(answers, 0);
        QVERIFY(!laterJobRan);

        if (!destroy) {
            // A job posted afterwards gets a fresh thread and its answer.
            int result = 0;
            // After abandon the same worker still takes jobs; the one above is expected to get a
            // fresh thread.
            worker->post(
                &context, [] { return 7; }, [&](std::future<int> outcome) { result = outcome.get(); });
            QVERIFY(QTest::qWaitFor([&] { return result == 7; }, 30000));
            QCOMPARE(answers, 0);
        }
    }

    // An attach left waiting for a server that never answers (minutes, for
    // the client) must not keep the process alive once main() is done.
    void processEndsAtOnceWithAnAbandonedAttachWaiting_data()
    {
        QTest::addColumn<bool>("silentServer");
        QTest::newRow("a server that accepts and never answers") << true;
        QTest::newRow("a port that never answers a connect") << false;
    }
    void processEndsAtOnceWithAnAbandonedAttachWaiting()
    {
        QFETCH(bool, silentServer);
        std::unique_ptr<testing::SilentServer> silent;
        std::unique_ptr<testing::UnansweredPort> unanswered;
        quint16 port = 0;
        if (silentServer) {
            silent = std::make_unique<testing::SilentServer>();
            port = silent->port();
        } else {
            unanswered = std::make_unique<testing::UnansweredPort>();
            port = unanswered->port();
        }
        QProcess child;
        // Starts this same executable with --child and the port; main routes that to childMain.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QString::number(port)});
        QVERIFY(child.waitForStarted(30000));
        QByteArray said;
        // Reads the child's output until it prints "ENDING" or has already exited; false after
        // thirty seconds.
        const bool ending = QTest::qWaitFor(
            [&] {
                said += child.readAllStandardOutput();
                return said.contains("ENDING") || child.state() == QProcess::NotRunning;
            },
            30000);
        QElapsedTimer sinceEnding;
        sinceEnding.start();
        // The child has one second after "ENDING" to exit; without "ENDING", ended is false
        // straight away.
        const bool ended = ending && QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 1000);
        const qint64 took = sinceEnding.elapsed();
        // Killed so a hung child does not outlive the test; the checks below still fail.
        if (!ended) {
            child.kill();
            child.waitForFinished(30000);
        }
        // One thread still running at "ENDING" shows the attach really was left waiting when
        // main() finished.
        QVERIFY2(said.contains("ENDING 1"), said.constData());
        QVERIFY2(ended, qPrintable(QStringLiteral("still running %1 ms after main() was done").arg(took)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char** argv)
{
    // With argc at least 3, argv[1] exists, so strcmp reads a real string.
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    TestWorker test;
    return testing::runCoreTests(test, argc, argv);
}

#include "tst_worker.moc"
