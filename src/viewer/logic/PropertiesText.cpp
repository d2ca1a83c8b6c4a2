/*
 * Builds what the properties windows show for an entry or a volume. Rows that are known at once
 * are filled in directly, while costly values go into Computed as functions to be run later with a
 * stop flag. Those functions own copies of the names and entry data they need, but the entry's
 * hold FileSystem by reference, so it must outlive them. The hash functions return text in every
 * case: the digest, an error text in its place, or an empty string when stopped.
 */
#include "PropertiesText.h"

#include "EntryCheck.h"
#include "EntryPath.h"
#include "EntryStream.h"
#include "Format.h"
#include "Interrupt.h"
#include "Messages.h"
#include "Strings.h"

#include <algorithm>

namespace olven::viewer::logic {

std::string FileSha256(TFileSystem& FileSystem, const std::string& Path, const TNewSha256& NewSha256,
                       const std::atomic<bool>& Stop) {
    TErrorCode Error = 0;
    std::unique_ptr<TReadFile> File = FileSystem.OpenRead(Path, Error);
    if (!File)
        return FileSystem.ErrorText(Error);
    std::unique_ptr<TSha256> Hash = NewSha256();
    std::vector<unsigned char> Piece(std::size_t{1} << 20);
    // Stop is looked at between pieces of 1 MiB, so a stop takes effect once the current read and
    // hash are done.
    while (!Stop) {
        std::uint32_t Got = 0;
        if (!File->Read(Piece.data(), static_cast<std::uint32_t>(Piece.size()), Got))
            return FileSystem.ErrorText(File->LastError());
        // A successful read of no bytes is the end of the file, the only way to a digest; an empty
        // file gets the digest of no data.
        if (Got == 0)
            return Hash->Hex();
        Hash->Add(Piece.data(), Got);
    }
    return {};
}

std::string EntrySha256(TFileSystem& FileSystem, const std::string& VolumeFileName,
                        const TOlvenPakEntryData& Data, const TNewSha256& NewSha256,
                        const std::atomic<bool>& Stop) {
    // A volume that cannot be read is no damage of the entry.
    TErrorCode Error = 0;
    // Opened only to see whether it can be; the handle is dropped at once, and the streamer is
    // given the file name.
    if (!FileSystem.OpenRead(VolumeFileName, Error))
        return FileSystem.ErrorText(Error);
    TOlvenPakEntry Entry;
    Entry.Data = Data;
    std::unique_ptr<TSha256> Hash = NewSha256();
    TEntryStreamer Streamer(FileSystem);
    // One entry: one worker, and a few blocks read ahead at most.
    Streamer.Threads = 1;
    Streamer.OutputBudget = std::size_t{8} << 20;
    Streamer.Stop = &Stop;
    // Counts the bytes that went into the hash, so the damaged text can say how much of the entry
    // the digest covers.
    std::uint64_t Written = 0;
    std::string Damage;
    try {
        Streamer.Run(
            {{&Entry, &VolumeFileName}},
            [&](std::size_t, const unsigned char* Bytes, std::size_t Size) {
                Hash->Add(Bytes, Size);
                Written += Size;
                return true;
            },
            [&](std::size_t, const std::string& Problem, const std::string& Reason) {
                // Damage that stays empty is what marks the entry as intact after the run.
                Damage = Reason.empty() ? Problem : Format(str::ProblemWithReason, {Problem, Reason});
                return true;
            });
    } catch (const EStopped&) {
        // The hash holds only part of the data at this point, so no digest is given.
        return {};
    }
    if (Damage.empty())
        return Hash->Hex();
    // The digest here is of the Written bytes alone and will not match that of the intact entry.
    return Format(str::PropertySha256Damaged, {ErrorBoxText(Damage), FormatNumber(Written),
                                               FormatNumber(std::uint64_t{Data.Size}), Hash->Hex()});
}

TPropertiesText EntryPropertiesText(const TOlvenPakEntry& Entry, const TOlvenPakVolume& Volume,
                                    const std::string& VolumeFileName, TFileSystem& FileSystem,
                                    TNewSha256 Sha256) {
    TPropertiesText Text;
    const std::string Name =
        Entry.Data.Name.empty() ? std::string(str::NodeRoot) : EntryName(Volume.CodePage, Entry.Data.Name);
    Text.Caption = Format(str::PropertiesCaption, {Name});
    Text.Rows = EntryProperties(Entry, Volume.CodePage);
    // Directories and deletion markers get the plain rows only, with nothing to check or hash.
    if (!Entry.IsDirectory() && !Entry.IsDeleted()) {
        // The work reads a copy: the tree may be gone before it ends.
        auto Copy = std::make_shared<TOlvenPakEntry>();
        Copy->Data = Entry.Data;
        Text.Computed.push_back({str::PropertyIntegrity, str::PropertyNotChecked,
                                 [Copy, VolumeFileName, &FileSystem](const std::atomic<bool>&) {
                                     const std::string Problem =
                                         CheckEntryData(*Copy, VolumeFileName, FileSystem);
                                     return Problem.empty() ? std::string(str::PropertyIntact) : Problem;
                                 },
                                 true, str::PropertiesCheck});
        // Without a hash maker the row is left out altogether.
        if (Sha256)
            Text.Computed.push_back(
                {str::PropertySha256, str::PropertyNotComputed,
                 [Copy, VolumeFileName, &FileSystem, Sha256](const std::atomic<bool>& Stop) {
                     return EntrySha256(FileSystem, VolumeFileName, Copy->Data, Sha256, Stop);
                 },
                 true, str::PropertiesComputeSha256});
    }
    return Text;
}

TPropertiesText VolumePropertiesText(const TOlvenPakVolume& Volume, const std::string& VolumeFileName,
                                     TFileSystem& FileSystem, TFileHash Sha256) {
    TPropertiesText Text;
    Text.Caption = str::VolumePropertiesCaption;
    Text.Rows = VolumeProperties(Volume, VolumeFileName);
    // Stays 0 when the volume cannot be opened, and a negative size is raised to 0, so the row is
    // present either way.
    std::int64_t Size = 0;
    TErrorCode Error = 0;
    if (std::unique_ptr<TReadFile> File = FileSystem.OpenRead(VolumeFileName, Error))
        Size = std::max<std::int64_t>(File->Size(), 0);
    Text.Rows.push_back({str::PropertyFileSize, Format(str::SizeBytes, {FormatNumber(Size)})});
    // This function captures no FileSystem: the hash function it is given takes just the name and
    // the stop flag.
    if (Sha256)
        Text.Computed.push_back(
            {str::PropertySha256,
             str::PropertyComputing,
             [Sha256, VolumeFileName](const std::atomic<bool>& Stop) { return Sha256(VolumeFileName, Stop); },
             false,
             {}});
    return Text;
}

int PropertiesWindowWidth(int Current, int Needed, int Room) {
    // The window grows up to Room but does not shrink: with Current 400 and Room 700, a Needed of
    // 900 gives 700 and a Needed of 300 gives 400.
    return std::max(Current, std::min(Needed, Room));
}

std::string CopiedPropertyValues(const TProperties& Rows, std::vector<int> Selected) {
    // Selected is taken by value so it can be sorted here: the values come out in row order,
    // whatever order they were selected in. A row listed twice is copied twice.
    std::sort(Selected.begin(), Selected.end());
    std::string Text;
    bool First = true;
    for (int Row : Selected) {
        // Indices outside Rows are passed over and leave no blank line.
        if (Row < 0 || static_cast<std::size_t>(Row) >= Rows.size())
            continue;
        // A flag is used because Text may still be empty after a first row with an empty value: ""
        // and "x" must give a newline and then "x".
        if (!First)
            Text += '\n';
        Text += Rows[static_cast<std::size_t>(Row)].Value;
        First = false;
    }
    return Text;
}

} // namespace olven::viewer::logic
