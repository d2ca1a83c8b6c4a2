#include "EntryCheck.h"

#include "EntryWalk.h"
#include "Format.h"
#include "Interrupt.h"
#include "Strings.h"
#include "WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>

namespace olven {

namespace {

// Takes every byte and keeps none.
class TDiscard final : public TWriteFile {
public:
    bool Write(const void*, std::uint32_t) override { return true; }
    bool Close() override { return true; }
};

} // namespace

std::string CheckEntryData(const TOlvenPakEntry& Entry, TReadFile& Volume, std::int64_t VolumeSize,
                           TEntryCopier& Copier) {
    if (Entry.IsDirectory() || Entry.IsDeleted())
        return {};
    const TOlvenPakEntryData& Data = Entry.Data;
    const bool Compressed = Entry.IsCompressed();
    if (!Compressed && Data.Size > 0 &&
        (Data.DataOffset < 0 || Data.DataOffset > VolumeSize ||
         static_cast<std::uint64_t>(VolumeSize - Data.DataOffset) < Data.Size))
        return str::TestDataOutside;
    if (!Compressed && Data.Size == 0)
        return {};
    try {
        if (!Volume.Seek(Data.DataOffset))
            throw EExtractError(str::StreamReadError);
        if (Compressed) {
            Copier.Verify(Volume, Data.Size, Data.DataOffset);
        } else {
            TDiscard Sink;
            Copier.CopyStored(Volume, Sink, Data.Size);
        }
    } catch (const EExtractError& E) {
        return E.what();
    }
    return {};
}

std::string CheckEntryData(const TOlvenPakEntry& Entry, const std::string& VolumeFileName,
                           TFileSystem& FileSystem) {
    if (Entry.IsDirectory() || Entry.IsDeleted())
        return {};
    TErrorCode Error = 0;
    std::unique_ptr<TReadFile> Volume = FileSystem.OpenRead(VolumeFileName, Error);
    if (!Volume)
        return Format(str::CannotOpenFile,
                      {FileSystem.FullPath(VolumeFileName), FileSystem.ErrorText(Error)});
    TEntryCopier Copier;
    return CheckEntryData(Entry, *Volume, Volume->Size(), Copier);
}

std::string CheckEntriesData(
    const TOlvenPakEntry& Top, const std::string& VolumeFileName, TFileSystem& FileSystem, unsigned Threads,
    const std::function<void(const TOlvenPakEntry& Entry, const std::string& Problem)>& Report,
    const std::atomic<bool>* Stop, const std::function<bool(const TOlvenPakEntry& Entry)>& Keep) {
    const unsigned Workers = ThreadCount(Threads);
    std::vector<std::unique_ptr<TReadFile>> Volumes;
    for (unsigned I = 0; I < Workers; ++I) {
        TErrorCode Error = 0;
        Volumes.push_back(FileSystem.OpenRead(VolumeFileName, Error));
        if (!Volumes.back())
            return Format(str::CannotOpenFile,
                          {FileSystem.FullPath(VolumeFileName), FileSystem.ErrorText(Error)});
    }
    const std::int64_t VolumeSize = Volumes.front()->Size();
    std::vector<TEntryCopier> Copiers(Workers);
    for (TEntryCopier& Copier : Copiers)
        Copier.SetStop(Stop);

    struct TTask {
        const TOlvenPakEntry* Entry = nullptr;
        std::string Problem;
        std::exception_ptr Exception;
        bool Done = false;
    };
    std::mutex Lock;
    std::condition_variable Finished;
    std::deque<TTask> Tasks; // addresses stay put while tasks are added and dropped at the ends
    std::size_t Running = 0;
    std::atomic<bool> Abandoned{false};
    // Waits for every job handed out, also when Report throws; those not
    // started by then do nothing.
    struct TJoin {
        std::mutex& Lock;
        std::condition_variable& Finished;
        std::size_t& Running;
        std::atomic<bool>& Abandoned;
        ~TJoin() {
            Abandoned = true;
            std::unique_lock<std::mutex> Guard(Lock);
            Finished.wait(Guard, [&] { return Running == 0; });
        }
    };
    TWorkerPool Pool(Workers);
    TJoin Join{Lock, Finished, Running, Abandoned};

    TEntryWalkOptions Options;
    Options.MaxLength = 0; // no paths
    TEntryWalk Walk(Top, std::move(Options));
    const std::size_t Limit = std::min<std::size_t>(1024, 64 + 16 * std::size_t{Workers});
    bool WalkDone = false;
    auto TopUp = [&] {
        while (!WalkDone && Tasks.size() < Limit) {
            if (!Walk.Next()) {
                WalkDone = true;
                return;
            }
            const TOlvenPakEntry& Entry = Walk.Entry();
            if (!Walk.Entering())
                continue;
            if (Keep && !Keep(Entry)) {
                Walk.Skip();
                continue;
            }
            if (Entry.IsDirectory() || Entry.IsDeleted())
                continue;
            TTask* Task;
            {
                std::lock_guard<std::mutex> Guard(Lock);
                Tasks.emplace_back();
                Tasks.back().Entry = &Entry;
                Task = &Tasks.back();
                ++Running;
            }
            Pool.Submit([&, Task](unsigned Worker) {
                std::string Problem;
                std::exception_ptr Exception;
                try {
                    if (!Abandoned)
                        Problem = CheckEntryData(*Task->Entry, *Volumes[Worker], VolumeSize, Copiers[Worker]);
                } catch (...) {
                    Exception = std::current_exception();
                }
                std::lock_guard<std::mutex> Guard(Lock);
                Task->Problem = std::move(Problem);
                Task->Exception = Exception;
                Task->Done = true;
                --Running;
                Finished.notify_all();
            });
        }
    };
    for (TopUp(); !Tasks.empty(); TopUp()) {
        if (Stop != nullptr && Stop->load(std::memory_order_relaxed))
            throw EStopped();
        TTask Task;
        {
            std::unique_lock<std::mutex> Guard(Lock);
            auto Ready = [&] { return Tasks.front().Done; };
            if (Stop == nullptr)
                Finished.wait(Guard, Ready);
            else
                while (!Finished.wait_for(Guard, std::chrono::milliseconds(50), Ready))
                    if (Stop->load(std::memory_order_relaxed))
                        throw EStopped();
            Task = std::move(Tasks.front());
            Tasks.pop_front();
        }
        if (Task.Exception)
            std::rethrow_exception(Task.Exception);
        Report(*Task.Entry, Task.Problem);
    }
    return {};
}

} // namespace olven
