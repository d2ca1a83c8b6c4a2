/*
 * Runs jobs from one locked queue on a fixed set of threads, sized by default from the processors
 * available. Submit appends and wakes one worker, which takes the oldest job in Run.
 */
#include "WorkerPool.h"

#ifdef _WIN32
#include "WinApi.h"
#else
#include <sched.h>
#endif

namespace olven {

unsigned AvailableProcessors() {
#ifdef _WIN32
    const DWORD Count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return Count > 0 ? static_cast<unsigned>(Count) : 1;
#else
    cpu_set_t Set;
    CPU_ZERO(&Set);
    // Fails when the kernel's mask is larger than the fixed-size cpu_set_t; hardware_concurrency,
    // which may give 0, then decides.
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) {
        const int Count = CPU_COUNT(&Set);
        if (Count > 0)
            return static_cast<unsigned>(Count);
    }
    const unsigned Hardware = std::thread::hardware_concurrency();
    return Hardware > 0 ? Hardware : 1;
#endif
}

unsigned ThreadCount(unsigned Requested) {
    return Requested > 0 ? Requested : AvailableProcessors();
}

TWorkerPool::TWorkerPool(unsigned Threads) {
    if (Threads == 0)
        Threads = 1;
    FThreads.reserve(Threads);
    try {
        for (unsigned I = 0; I < Threads; ++I)
            FThreads.emplace_back([this, I] { Run(I); });
    } catch (...) {
        // Fewer threads than asked for still run every job; none at all
        // cannot.
        if (FThreads.empty())
            throw;
    }
}

TWorkerPool::~TWorkerPool() {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        // Set under the lock, or a worker between testing its condition and sleeping could miss
        // the wake-up and block join forever.
        FStopping = true;
    }
    FWake.notify_all();
    for (std::thread& T : FThreads)
        T.join();
}

void TWorkerPool::Submit(TJob Job) {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FJobs.push_back(std::move(Job));
    }
    FWake.notify_one();
}

void TWorkerPool::Run(unsigned Worker) {
    for (;;) {
        TJob Job;
        {
            std::unique_lock<std::mutex> Guard(FLock);
            FWake.wait(Guard, [this] { return FStopping || !FJobs.empty(); });
            // Tests the queue, not FStopping: with 3 jobs left at shutdown, workers still take all
            // 3 before leaving.
            if (FJobs.empty())
                return;
            Job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        // Runs unlocked, so jobs overlap and may call Submit themselves.
        Job(Worker);
    }
}

} // namespace olven
