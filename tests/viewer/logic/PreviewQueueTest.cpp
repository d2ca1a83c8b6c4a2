// The preview's one request queue: one worker, the latest request wins, and
// nothing of a request that is no longer wanted is shown.
#include "PreviewQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace olven::viewer::logic {
namespace {

// The window's thread: the tasks posted to it, run when the test says so.
class TWindowThread {
public:
    TPreviewQueue::TPost Post() {
        return [this](std::function<void()> Task) {
            {
                std::lock_guard<std::mutex> Lock(FMutex);
                FTasks.push_back(std::move(Task));
            }
            FWake.notify_all();
        };
    }
    // Waits for a task to be posted; false when none came in time.
    bool WaitPosted() {
        std::unique_lock<std::mutex> Lock(FMutex);
        return FWake.wait_for(Lock, std::chrono::seconds(20), [&] { return !FTasks.empty(); });
    }
    // Whether a task waits to be run, without waiting for one.
    bool HasPosted() {
        std::lock_guard<std::mutex> Lock(FMutex);
        return !FTasks.empty();
    }
    // Waits for one task and runs it; false when none came in time.
    bool RunNext() {
        std::function<void()> Task;
        {
            std::unique_lock<std::mutex> Lock(FMutex);
            if (!FWake.wait_for(Lock, std::chrono::seconds(20), [&] { return !FTasks.empty(); }))
                return false;
            Task = std::move(FTasks.front());
            FTasks.pop_front();
        }
        Task();
        return true;
    }

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FTasks;
};

// Holds a work until the test lets it go on.
class TGate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FOpen = true;
        }
        FWake.notify_all();
    }
    void Wait(const std::atomic<bool>* Abandoned = nullptr) {
        std::unique_lock<std::mutex> Lock(FMutex);
        FWake.wait_for(Lock, std::chrono::seconds(20), [&] { return FOpen || (Abandoned && *Abandoned); });
    }
    void Entered() {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FEntered = true;
        }
        FWake.notify_all();
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> Lock(FMutex);
        FWake.wait_for(Lock, std::chrono::seconds(20), [&] { return FEntered; });
    }
    // Wakes a work that waits for its abandonment. The mutex is taken first:
    // the abandonment was stored outside it, and a work between its check
    // and its sleep would otherwise miss this wake and sleep out its time.
    void Poke() {
        { std::lock_guard<std::mutex> Lock(FMutex); }
        FWake.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FOpen = false;
    bool FEntered = false;
};

TEST(PreviewQueue, TheLatestRequestWinsAndTheOnesBetweenNeverRun) {
    TWindowThread Window;
    std::vector<std::string> Shown;
    std::mutex RunLock;
    std::vector<std::string> Ran;
    TGate Gate;
    bool FirstAbandoned = false;
    TPreviewQueue Queue(Window.Post());
    const auto Work = [&](std::string Name, bool Held) {
        return [&, Name, Held](const TPreviewWatch& Watch) -> TPreviewQueue::TShow {
            {
                std::lock_guard<std::mutex> Lock(RunLock);
                Ran.push_back(Name);
            }
            if (Held) {
                Gate.Entered();
                Gate.Wait();
                FirstAbandoned = Watch.Abandoned();
            }
            return [&, Name] { Shown.push_back(Name); };
        };
    };
    EXPECT_FALSE(Queue.Busy());
    Queue.Request(Work("first", true));
    EXPECT_TRUE(Queue.Busy());
    Gate.WaitEntered();
    // Asked while the worker is on the first: the second is replaced by the third.
    Queue.Request(Work("second", false));
    Queue.Request(Work("third", false));
    Gate.Open();
    ASSERT_TRUE(Window.RunNext());
    EXPECT_EQ(Shown, std::vector<std::string>{"third"});
    EXPECT_FALSE(Queue.Busy());
    EXPECT_TRUE(FirstAbandoned);
    std::lock_guard<std::mutex> Lock(RunLock);
    EXPECT_EQ(Ran, (std::vector<std::string>{"first", "third"}));
}

TEST(PreviewQueue, AResultPostedBeforeALaterRequestIsNotShown) {
    TWindowThread Window;
    std::vector<int> Shown;
    TPreviewQueue Queue(Window.Post());
    Queue.Request([&](const TPreviewWatch&) { return TPreviewQueue::TShow([&] { Shown.push_back(1); }); });
    // The first result waits in the window's queue while the second is asked for.
    TGate Gate;
    Queue.Request([&](const TPreviewWatch&) {
        Gate.Wait();
        return TPreviewQueue::TShow([&] { Shown.push_back(2); });
    });
    Gate.Open();
    while (Shown.empty())
        ASSERT_TRUE(Window.RunNext());
    EXPECT_EQ(Shown, std::vector<int>{2});
    EXPECT_FALSE(Queue.Busy());
}

TEST(PreviewQueue, CancelAbandonsTheWorkAndShowsNothing) {
    TWindowThread Window;
    bool Shown = false;
    TGate Gate;
    std::atomic<bool> SawAbandoned{false};
    {
        TPreviewQueue Queue(Window.Post());
        Queue.Request([&](const TPreviewWatch& Watch) {
            Gate.Entered();
            Gate.Wait(&Watch.Abandoned());
            SawAbandoned = Watch.Abandoned().load();
            return TPreviewQueue::TShow([&] { Shown = true; });
        });
        Gate.WaitEntered();
        Queue.Cancel();
        Gate.Poke();
        EXPECT_FALSE(Queue.Busy());
        // A new request after the cancel is shown again.
        Queue.Request([&](const TPreviewWatch&) { return TPreviewQueue::TShow([&] { Shown = true; }); });
        ASSERT_TRUE(Window.RunNext());
        EXPECT_TRUE(Shown);
        EXPECT_FALSE(Queue.Busy());
    }
    EXPECT_TRUE(SawAbandoned);
}

TEST(PreviewQueue, ItsEndWaitsForTheWorkAndDropsWhatIsStillPosted) {
    TWindowThread Window;
    bool Shown = false;
    std::atomic<bool> Ended{false};
    {
        TGate Gate;
        TPreviewQueue Queue(Window.Post());
        Queue.Request([&](const TPreviewWatch& Watch) {
            Gate.Entered();
            while (!Watch.Abandoned())
                std::this_thread::yield();
            Ended = true;
            return TPreviewQueue::TShow([&] { Shown = true; });
        });
        Gate.WaitEntered();
    }
    EXPECT_TRUE(Ended);
    // A result still in the window's queue when the queue ends is dropped.
    {
        TPreviewQueue Queue(Window.Post());
        Queue.Request([&](const TPreviewWatch&) { return TPreviewQueue::TShow([&] { Shown = true; }); });
        ASSERT_TRUE(Window.WaitPosted());
    }
    ASSERT_TRUE(Window.RunNext());
    EXPECT_FALSE(Shown);
}

// A work that keeps its thread busy is told to stop once it has used its
// processor time, and can tell that from being abandoned.
TEST(PreviewQueue, AWorkPastItsProcessorBudgetIsToldToStop) {
    TWindowThread Window;
    TPreviewQueue Queue(Window.Post());
    bool OverBudget = false, Abandoned = true;
    Queue.Request([&](const TPreviewWatch& Watch) {
        while (!Watch.Stop()) {
        }
        OverBudget = Watch.OverBudget();
        Abandoned = Watch.Abandoned();
        return TPreviewQueue::TShow([] {});
    });
    ASSERT_TRUE(Window.RunNext());
    EXPECT_TRUE(OverBudget);
    EXPECT_FALSE(Abandoned);
}

// Closing the window never waits for a work that does not stop (a decode
// deep in a toolkit's reader): the queue ends at once, and the work ends
// on its own later without touching it.
TEST(PreviewQueue, ItsEndDoesNotWaitForAWorkThatDoesNotStop) {
    TWindowThread Window;
    TGate Gate;
    std::atomic<bool> Ended{false};
    auto Queue = std::make_unique<TPreviewQueue>(Window.Post());
    Queue->Request([&](const TPreviewWatch&) {
        Gate.Entered();
        Gate.Wait();
        Ended = true;
        return TPreviewQueue::TShow([] {});
    });
    Gate.WaitEntered();
    std::promise<void> Gone;
    std::thread Closing([&] {
        Queue.reset();
        Gone.set_value();
    });
    const bool Returned = Gone.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(Returned) << "the queue's end waited for the work";
    EXPECT_FALSE(Ended);
    Gate.Open();
    Closing.join();
    while (!Ended)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Window.HasPosted()) << "a result was posted after the queue's end";
}

TEST(PreviewQueue, AWorkThatThrowsRethrowsOnTheWindowsThread) {
    TWindowThread Window;
    TPreviewQueue Queue(Window.Post());
    Queue.Request(
        [](const TPreviewWatch&) -> TPreviewQueue::TShow { throw std::runtime_error("no memory"); });
    try {
        Window.RunNext();
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& Error) {
        EXPECT_STREQ(Error.what(), "no memory");
    }
    EXPECT_FALSE(Queue.Busy());
}

} // namespace
} // namespace olven::viewer::logic
