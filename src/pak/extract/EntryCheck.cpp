/*
 * Tests whether an entry's data can be read back and turns the outcome into text. The three
 * overloads form a chain: the threaded walk calls the single-entry check with each worker's open
 * volume and copier, and the overload taking a file name opens the volume and calls that same
 * check. Failures inside the check travel as EExtractError and leave it as a string.
 */
#include "EntryCheck.h"

#include "EntryWork.h"
#include "Strings.h"
#include "VolumeOpen.h"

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
    // The order matters: once the offset is known to lie in 0..VolumeSize, the subtraction cannot
    // go negative before the cast. With VolumeSize 1000, DataOffset 900 and Size 200, only 100
    // bytes remain, so the entry is outside.
    if (!Compressed && Data.Size > 0 &&
        (Data.DataOffset < 0 || Data.DataOffset > VolumeSize ||
         static_cast<std::uint64_t>(VolumeSize - Data.DataOffset) < Data.Size))
        return str::TestDataOutside;
    // An empty stored entry passes whatever its offset; a compressed one of Size 0 still goes on
    // to Verify.
    if (!Compressed && Data.Size == 0)
        return {};
    try {
        if (!Volume.Seek(Data.DataOffset))
            throw EExtractError(str::StreamReadError);
        if (Compressed) {
            Copier.Verify(Volume, Data.Size);
        } else {
            TDiscard Sink;
            Copier.CopyStored(Volume, Sink, Data.Size);
        }
    } catch (const EExtractError& E) {
        // Only EExtractError becomes a problem text; an exception of another type passes through
        // to the caller.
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
        return CannotOpenText(FileSystem, VolumeFileName, Error);
    TEntryCopier Copier;
    return CheckEntryData(Entry, *Volume, Volume->Size(), Copier);
}

std::string CheckEntriesData(
    const TOlvenPakEntry& Top, const std::string& VolumeFileName, TFileSystem& FileSystem, unsigned Threads,
    const std::function<void(const TOlvenPakEntry& Entry, const std::string& Problem)>& Report,
    const std::atomic<bool>* Stop, const std::function<bool(const TOlvenPakEntry& Entry)>& Keep) {
    return RunEntryWork(
        Top, VolumeFileName, FileSystem, Threads,
        [](const TOlvenPakEntry& Entry, TEntryWorker& Worker) {
            return CheckEntryData(Entry, Worker.Volume, Worker.VolumeSize, Worker.Copier);
        },
        [&](const TOlvenPakEntry& Entry, const std::string& Problem, std::size_t) { Report(Entry, Problem); },
        Stop, Keep);
}

} // namespace olven
