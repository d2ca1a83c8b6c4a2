// One extraction off the window's thread: the engine runs on a thread of its
// own over entries of the volume's tree, counts each file entry and deletion
// marker it has dealt with, and can be stopped after the file it is writing.
// The window's thread starts it, reads its progress whenever it likes, and
// takes the result once it has ended; nothing of the job is touched by both
// threads at once except through atomics.
#pragma once

#include "CodePage.h"
#include "OlvenPak.h"
#include "Platform.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace olven::viewer::logic {

struct TExtractRequest {
    // Extracted in this order, each with its subtree. The tree they belong to
    // must not change until the job has ended.
    std::vector<const TOlvenPakEntry*> Entries;
    std::string RootPath;
    std::string VolumeFileName;
    TCodePage CodePage;
    TFileSystem* FileSystem = &NativeFileSystem();
    // Worker threads of the engine; 0: one per available processor.
    unsigned Threads = 0;
};

struct TExtractResult {
    // The engine's messages (kind, text) in the engine's order.
    std::vector<std::pair<int, std::string>> Messages;
    // Per entry of the request, its target path; empty when its name leaves
    // the root path. Empty when the run did not end normally.
    std::vector<std::string> Targets;
    // The engine's failure; null when it ended normally or was stopped.
    std::exception_ptr Failure;
    // Ended by RequestStop (the engine's EStopped).
    bool Stopped = false;
    // File entries and deletion markers dealt with.
    std::int64_t Done = 0;
    // Of them, the file entries written.
    std::int64_t Written = 0;
};

class TExtractJob {
public:
    // Called on the job's thread after each file entry and deletion marker,
    // and once more when the job has ended (Finished() is true by then).
    using TNotify = std::function<void()>;

    TExtractJob() = default;
    TExtractJob(const TExtractJob&) = delete;
    TExtractJob& operator=(const TExtractJob&) = delete;
    // Stops a running job and waits for its thread.
    ~TExtractJob();

    // Starts the run; a job runs once. In Lockstep the engine waits after
    // each file entry and deletion marker until Acknowledge is called (or a
    // stop is asked for), so the window sees every file before the next one
    // begins and a stop asked for meanwhile ends the run there.
    void Start(TExtractRequest Request, TNotify Notify = {}, bool Lockstep = false);
    // The window has seen the files dealt with so far.
    void Acknowledge();
    // Asks the engine to stop after the file it is writing.
    void RequestStop();
    bool StopRequested() const { return FStop.load(); }

    // File entries and deletion markers dealt with so far, and of them the
    // file entries written.
    std::int64_t Progress() const { return FProgress.load(); }
    std::int64_t Written() const { return FWritten.load(); }
    bool Finished() const { return FFinished.load(); }
    // Waits for the end and hands over the result (once).
    TExtractResult Wait();

private:
    void Run(TExtractRequest Request);

    std::thread FThread;
    TNotify FNotify;
    bool FLockstep = false;
    std::mutex FMutex;
    std::condition_variable FSeen;
    std::int64_t FAcknowledged = 0; // under FMutex
    std::atomic<bool> FStop{false};
    std::atomic<std::int64_t> FProgress{0};
    std::atomic<std::int64_t> FWritten{0};
    std::atomic<bool> FFinished{false};
    TExtractResult FResult;
};

// The number of times the engine advances the bar for Entries: their file
// entries and deletion markers, at least 1.
std::int64_t ProgressMaximum(const std::vector<const TOlvenPakEntry*>& Entries);

} // namespace olven::viewer::logic
