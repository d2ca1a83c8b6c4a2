/*
 * Hands preview jobs to a single worker thread and brings each result back to the window's thread.
 * Request fills the one Waiting slot and wakes RunWorker, which runs the job outside the lock and
 * posts a task that shows it. A job becomes unwanted in two ways that work together: its shared
 * Abandoned flag tells the running work to give up, and the Latest number keeps an outdated result
 * from being shown. Mutex guards Waiting, Running and Stopping, while Gone and the Busy pointer
 * are touched on the window's thread alone.
 */
#include "PreviewQueue.h"

#include <exception>
#include <utility>

namespace olven::viewer::logic {

TPreviewQueue::TPreviewQueue(TPost Post) : FState(std::make_shared<TState>()) {
    FState->Post = std::move(Post);
    FState->Busy = &FBusy;
}

TPreviewQueue::~TPreviewQueue() {
    FState->Gone = true;
    std::unique_lock<std::mutex> Lock(FState->Mutex);
    FState->Stopping = true;
    AbandonAll(*FState);
    FState->Wake.notify_all();
    if (!FWorker.joinable())
        return;
    if (FState->Wake.wait_for(Lock, EndGrace, [&] { return FState->WorkerEnded; })) {
        Lock.unlock();
        FWorker.join();
    } else {
        // The detached worker keeps its own shared pointer to the state, so the mutex and the
        // condition it still uses stay alive.
        FWorker.detach();
    }
}

// Call with Mutex held. A waiting job is dropped here, but a running one is only flagged, and the
// worker clears Running itself.
void TPreviewQueue::AbandonAll(TState& State) {
    if (State.Waiting)
        State.Waiting->Abandoned->store(true);
    State.Waiting.reset();
    if (State.Running)
        State.Running->store(true);
}

void TPreviewQueue::Request(TWork Work) {
    TJob Job;
    Job.Number = FState->Latest.load() + 1;
    Job.Work = std::move(Work);
    Job.Abandoned = std::make_shared<std::atomic<bool>>(false);
    FBusy = true;
    {
        std::lock_guard<std::mutex> Lock(FState->Mutex);
        AbandonAll(*FState);
        // Stored under the same lock as the job, so the worker cannot take a job whose number is
        // not yet the latest.
        FState->Latest.store(Job.Number);
        FState->Waiting = std::move(Job);
    }
    FState->Wake.notify_one();
    // Started with the first request: a pane never asked for costs no thread.
    if (!FWorker.joinable())
        FWorker = std::thread(RunWorker, FState);
}

void TPreviewQueue::Cancel() {
    FBusy = false;
    std::lock_guard<std::mutex> Lock(FState->Mutex);
    AbandonAll(*FState);
    // A number no job has: no result shows any more.
    FState->Latest.store(FState->Latest.load() + 1);
}

void TPreviewQueue::RunWorker(std::shared_ptr<TState> State) {
    while (true) {
        TJob Job;
        {
            std::unique_lock<std::mutex> Lock(State->Mutex);
            State->Wake.wait(Lock, [&] { return State->Stopping || State->Waiting.has_value(); });
            if (State->Stopping)
                break;
            Job = std::move(*State->Waiting);
            State->Waiting.reset();
            // Set in the same locked section that empties Waiting, so that a Request or Cancel
            // coming next still finds the job's flag.
            State->Running = Job.Abandoned;
        }
        TShow Show;
        try {
            const TPreviewWatch Watch(*Job.Abandoned);
            Show = Job.Work(Watch);
        } catch (...) {
            Show = [Error = std::current_exception()] { std::rethrow_exception(Error); };
        }
        // Posted under the lock: once the queue has begun to end, nothing is.
        std::lock_guard<std::mutex> Lock(State->Mutex);
        State->Running.reset();
        if (State->Stopping)
            break;
        if (Job.Abandoned->load() || Job.Number != State->Latest.load())
            continue;
        // Asked again on the window's thread: a later request may come
        // while this one waits in its queue.
        State->Post([State, Number = Job.Number, Show = std::move(Show)] {
            if (State->Gone || Number != State->Latest.load())
                return;
            *State->Busy = false;
            if (Show)
                Show();
        });
    }
    std::lock_guard<std::mutex> Lock(State->Mutex);
    State->WorkerEnded = true;
    State->Wake.notify_all();
}

} // namespace olven::viewer::logic
