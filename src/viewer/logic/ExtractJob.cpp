/*
 * Runs one extraction on a thread of its own. Start moves the request into the thread, and Run
 * drives the extractor, counts in atomics and moves the outcome to FResult, which Wait hands over
 * after the join. In lockstep, FMutex and FSeen hold the engine after an entry until Acknowledge
 * or RequestStop releases it.
 */
#include "ExtractJob.h"

#include "Extract.h"
#include "Interrupt.h"

#include <algorithm>

namespace olven::viewer::logic {

TExtractJob::~TExtractJob() {
    if (FThread.joinable()) {
        // Must come before the join: a lockstep run would otherwise wait forever for an
        // acknowledgement.
        RequestStop();
        FThread.join();
    }
}

void TExtractJob::Start(TExtractRequest Request, TNotify Notify, bool Lockstep) {
    // FThread refuses a second start until it is joined, FFinished after that.
    if (FThread.joinable() || FFinished.load())
        return;
    FNotify = std::move(Notify);
    FLockstep = Lockstep;
    FThread = std::thread([this, Request = std::move(Request)]() mutable { Run(std::move(Request)); });
}

void TExtractJob::Run(TExtractRequest Request) {
    // Filled here and read by the window's thread only after the join.
    TExtractResult Result;
    try {
        TExtractor Extractor(*Request.FileSystem);
        Extractor.RootPath = Request.RootPath;
        Extractor.VolumeFileName = Request.VolumeFileName;
        Extractor.CodePage = Request.CodePage;
        Extractor.Threads = Request.Threads;
        Extractor.Stop = &FStop;
        Extractor.OnMessage = [&Result](int Kind, const std::string& Text) {
            Result.Messages.emplace_back(Kind, Text);
        };
        Extractor.OnProgress = [this](const TOlvenPakEntry& Entry) {
            if (!Entry.IsDeleted())
                FWritten.fetch_add(1);
            const std::int64_t Done = FProgress.fetch_add(1) + 1;
            if (FNotify)
                FNotify();
            // FNotify has already run, without FMutex held, so it may call Acknowledge itself; the
            // predicate then holds at once and no wake-up is lost.
            if (FLockstep) {
                std::unique_lock<std::mutex> Lock(FMutex);
                FSeen.wait(Lock, [&] { return FAcknowledged >= Done || FStop.load(); });
            }
        };
        Extractor.ExtractEntries(Request.Entries);
        for (const TOlvenPakEntry* Entry : Request.Entries) {
            std::string Target;
            // An entry without a target still gets an empty string, so indexes match those of the
            // request.
            Result.Targets.push_back(Extractor.TargetPath(*Entry, Target) ? Target : std::string());
        }
    } catch (const EStopped&) {
        Result.Targets.clear();
        Result.Stopped = true;
    } catch (...) {
        Result.Targets.clear();
        Result.Failure = std::current_exception();
    }
    Result.Done = FProgress.load();
    Result.Written = FWritten.load();
    FResult = std::move(Result);
    // Set after FResult is filled and before the last notification, which can therefore rely on
    // both.
    FFinished.store(true);
    if (FNotify)
        FNotify();
}

void TExtractJob::Acknowledge() {
    std::lock_guard<std::mutex> Lock(FMutex);
    // Covers everything counted so far, not just one entry.
    FAcknowledged = FProgress.load();
    FSeen.notify_all();
}

void TExtractJob::RequestStop() {
    // Under the lock, so that an engine about to wait sees it.
    std::lock_guard<std::mutex> Lock(FMutex);
    FStop.store(true);
    FSeen.notify_all();
}

TExtractResult TExtractJob::Wait() {
    if (FThread.joinable())
        FThread.join();
    return std::move(FResult);
}

std::int64_t ProgressMaximum(const std::vector<const TOlvenPakEntry*>& Entries) {
    std::int64_t Total = 0;
    for (const TOlvenPakEntry* Entry : Entries)
        Total += CountFiles(*Entry);
    return std::max<std::int64_t>(Total, 1);
}

} // namespace olven::viewer::logic
