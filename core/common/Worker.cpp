#include "core/common/Worker.h"

#include <QMetaObject>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace Bibl {

namespace {

// Threads still running. Never destroyed: a thread abandoned in a blocked
// call may end after main() has returned and static objects are gone.
struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

Registry& registry()
{
    static auto* const instance = new Registry;
    return *instance;
}

} // namespace

struct Worker::State {
    struct Item {
        std::function<void()> run;
        std::function<void()> deliver;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> queue;
    // The worker that outcomes go to; null once it let go. Cleared under the
    // mutex, so the thread never posts to an object being destroyed.
    Worker* owner = nullptr;
    bool abandoned = false;
    std::function<void()> cleanUp;
};

void Worker::threadMain(std::shared_ptr<State> state)
{
    for (;;) {
        State::Item item;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->abandoned || !state->queue.empty(); });
            if (state->abandoned)
                break;
            item = std::move(state->queue.front());
            state->queue.pop_front();
        }
        // packaged_task keeps what the job throws for the future.
        item.run();
        item.run = nullptr;
        std::lock_guard lock(state->mutex);
        if (state->owner)
            QMetaObject::invokeMethod(state->owner, std::move(item.deliver), Qt::QueuedConnection);
    }
    std::function<void()> cleanUp;
    std::deque<State::Item> dropped;
    {
        std::lock_guard lock(state->mutex);
        cleanUp = std::move(state->cleanUp);
        dropped.swap(state->queue);
    }
    dropped.clear();
    if (cleanUp)
        cleanUp();
    cleanUp = nullptr;
    state.reset();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    --r.running;
    r.ended.notify_all();
}

Worker::Worker(QObject* parent) : QObject(parent) {}

Worker::~Worker()
{
    abandon();
}

void Worker::enqueue(std::function<void()> run, std::function<void()> deliver)
{
    if (!state_) {
        auto state = std::make_shared<State>();
        state->owner = this;
        {
            std::lock_guard lock(registry().mutex);
            ++registry().running;
        }
        try {
            // Detached, never joined: a job blocked in a call that cannot be
            // interrupted must not hold up whoever lets go of the worker, nor
            // the end of the process (EndProcess).
            std::thread(threadMain, state).detach();
        } catch (...) {
            std::lock_guard lock(registry().mutex);
            --registry().running;
            throw;
        }
        state_ = std::move(state);
    }
    // Runs only while this object lives (it is the invocation's context).
    auto checked = [this, generation = generation_, deliver = std::move(deliver)] {
        if (generation_ == generation)
            deliver();
    };
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back({std::move(run), std::move(checked)});
    state_->wake.notify_one();
}

void Worker::abandon(std::function<void()> cleanUp)
{
    ++generation_;
    if (!state_)
        return;
    {
        std::lock_guard lock(state_->mutex);
        state_->owner = nullptr;
        state_->abandoned = true;
        state_->cleanUp = std::move(cleanUp);
        state_->wake.notify_one();
    }
    state_.reset();
}

int WorkerThreadsRunning()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.running;
}

int EndProcess(int exitCode, std::chrono::milliseconds grace)
{
    Registry& r = registry();
    {
        std::unique_lock lock(r.mutex);
        if (r.ended.wait_for(lock, grace, [&] { return r.running == 0; }))
            return exitCode;
    }
    // A thread still blocked in the client library: a normal exit runs the
    // library's exit handlers, which wait for that call to return (minutes,
    // for a connect to a silent server) and ignore SIGTERM meanwhile. The
    // window is gone and nothing is left to save, so the process ends here
    // without running exit handlers or static destructors.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace Bibl
