// The preview pane's requests off the window's thread, for both faces: one
// worker makes one preview at a time; a request made while it works
// replaces any request still waiting, and only the latest request's result
// is shown ("the latest request wins"). A face hands in the work of a
// request and gets back, on its window's thread, what to show. Each work
// gets a watch (PreviewWatch.h) that tells it when to give up: its result is
// no longer wanted, or it has used its processor time.
#pragma once

#include "PreviewWatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace olven::viewer::logic {

class TPreviewQueue {
public:
    // What a request's work hands back, run on the window's thread to show
    // its result.
    using TShow = std::function<void()>;
    // A request's work, run on the worker thread: makes the preview from
    // copies of what it needs and returns how to show it. Its watch is
    // abandoned once a later request (or Cancel, or the queue's end) has
    // made the result unwanted; the work should then give up early, and
    // whatever it returns is not shown. It uses only what it owns or what
    // outlives the window: one that does not stop may outlive the queue.
    using TWork = std::function<TShow(const TPreviewWatch& Watch)>;
    // Runs a task later on the window's thread, from any thread.
    using TPost = std::function<void(std::function<void()> Task)>;

    explicit TPreviewQueue(TPost Post);
    // Abandons the request being worked on and waits for its work to end,
    // at most EndGrace: a work that does not stop by then is left to end on
    // its own, so that closing the window never waits for a decode. Results
    // posted and not yet run are not shown, and none is posted after.
    ~TPreviewQueue();
    TPreviewQueue(const TPreviewQueue&) = delete;
    TPreviewQueue& operator=(const TPreviewQueue&) = delete;

    // Asks for Work's preview. A work that throws shows nothing; its
    // exception is rethrown on the window's thread instead of the result.
    void Request(TWork Work);
    // Asks for no preview: what is being made is abandoned, and the pane
    // shows what the face puts there itself.
    void Cancel();
    // From a request until its result has been shown (or Cancel): the pane
    // does not yet show what was asked for last.
    bool Busy() const { return FBusy; }

    static constexpr std::chrono::milliseconds EndGrace{500};

private:
    struct TJob {
        unsigned Number = 0;
        TWork Work;
        std::shared_ptr<std::atomic<bool>> Abandoned;
    };
    // Shared with the tasks posted to the window's thread, which may run
    // after the queue has gone.
    struct TState {
        std::mutex Mutex;
        std::condition_variable Wake;
        std::optional<TJob> Waiting;
        std::shared_ptr<std::atomic<bool>> Running; // the job being worked on
        bool Stopping = false;
        std::atomic<unsigned> Latest{0};
        TPost Post;
        bool WorkerEnded = false; // under Mutex
        // The window's thread only.
        bool Gone = false;
        bool* Busy = nullptr;
    };
    // Holds nothing of the queue but State: it may outlive the queue.
    static void RunWorker(std::shared_ptr<TState> State);
    static void AbandonAll(TState& State);

    std::shared_ptr<TState> FState;
    bool FBusy = false;
    std::thread FWorker;
};

} // namespace olven::viewer::logic
