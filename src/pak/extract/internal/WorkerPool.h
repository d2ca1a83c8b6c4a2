// A fixed set of worker threads that run jobs in the order they were
// submitted, and the number of processors a default thread count takes.
//
// The pool knows nothing of what its jobs do; those that must stop early
// watch a flag of their own. Every job submitted runs, also while the pool
// is being destroyed, so that a job's owner can rely on its completion.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace olven {

// The processors this process may run on (its affinity where the system
// has one), at least 1.
unsigned AvailableProcessors();

// The thread count for a requested one: 0 means AvailableProcessors().
unsigned ThreadCount(unsigned Requested);

class TWorkerPool {
public:
    using TJob = std::function<void(unsigned Worker)>;

    // Starts Threads workers (at least one).
    explicit TWorkerPool(unsigned Threads);
    // Runs what is still queued, then joins every worker.
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    unsigned Size() const { return static_cast<unsigned>(FThreads.size()); }

    // Queues Job; a free worker takes it with its own index (0 to Size - 1),
    // jobs starting in the order submitted. A job must not throw.
    void Submit(TJob Job);

private:
    void Run(unsigned Worker);

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TJob> FJobs;
    bool FStopping = false;
    std::vector<std::thread> FThreads;
};

} // namespace olven
