#pragma once
// A thread of its own for calls that block (the client's attach, fetches, the
// echo): jobs run there one after another in the order they were posted, and
// each outcome comes back through the event loop of the thread that owns the
// worker, which alone touches widgets. The owner never waits for that thread:
// letting go (abandon() or the destructor) returns at once, and a job still
// blocked in a call nobody can interrupt (an attach stuck in a TCP connect)
// finishes by itself later, its outcome dropped.
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace Bibl {

class Worker : public QObject {
public:
    // The thread starts with the first job, so an idle worker costs nothing.
    explicit Worker(QObject* parent = nullptr);
    // Abandons the thread (without a clean-up job) and returns at once.
    ~Worker() override;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs job() on the worker's thread after every job posted before it,
    // then calls done(std::future<R>) on the worker's own thread (the one it
    // was made in, which must run an event loop), where R is what job
    // returns: get() gives the result or rethrows what the job threw,
    // unchanged. done is not called once context is destroyed (context
    // lives in the worker's thread), nor when the worker was abandoned or
    // destroyed before. The job's captures are released on the worker's
    // thread.
    template <class Job, class Done>
    void post(QObject* context, Job&& job, Done&& done);

    // Lets go of the current thread at once, without waiting: jobs not yet
    // started are dropped, no outcome is delivered any more, and once the
    // job it runs now (if any) returns, cleanUp (if given) runs on that same
    // thread (say, to detach an attachment that came too late); then the
    // thread ends. cleanUp releases, like a destructor: it must not throw.
    // A job posted later starts a new thread.
    void abandon(std::function<void()> cleanUp = {});

private:
    struct State;
    static void threadMain(std::shared_ptr<State> state);
    // run on the worker's thread; deliver on this object's thread.
    void enqueue(std::function<void()> run, std::function<void()> deliver);

    std::shared_ptr<State> state_;
    // Counts abandons, so that an outcome of an abandoned thread already
    // queued for this object is recognised and dropped.
    quint64 generation_ = 0;
};

template <class Job, class Done>
void Worker::post(QObject* context, Job&& job, Done&& done)
{
    using Result = std::invoke_result_t<std::decay_t<Job>&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Job>(job));
    auto future = std::make_shared<std::future<Result>>(task->get_future());
    auto onDone = std::make_shared<std::decay_t<Done>>(std::forward<Done>(done));
    enqueue([task]() mutable {
                (*task)();
                // The job's captures go here, not on the owner's thread.
                task.reset();
            },
            [future, onDone, guard = QPointer<QObject>(context)] {
                if (guard)
                    (*onDone)(std::move(*future));
            });
}

// Worker threads that have not ended yet, abandoned ones included.
int WorkerThreadsRunning();

// The last call of main(): returns exitCode once every worker thread has
// ended, waiting at most grace for threads that are about to; when one is
// still running then (an abandoned job blocked in the client), flushes the
// standard streams and ends the process at once with exitCode.
int EndProcess(int exitCode, std::chrono::milliseconds grace = std::chrono::milliseconds(250));

} // namespace Bibl
