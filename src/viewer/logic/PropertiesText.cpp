#include "PropertiesText.h"

#include "EntryCheck.h"
#include "EntryPath.h"
#include "EntryStream.h"
#include "Format.h"
#include "Interrupt.h"
#include "Strings.h"

namespace olven::viewer::logic {

std::string EntrySha256(const TOlvenPakEntryData& Data, const std::string& VolumeFileName,
                        TFileSystem& FileSystem, const TSha256Maker& MakeSha256,
                        const std::atomic<bool>& Stop) {
    TOlvenPakEntry Copy;
    Copy.Data = Data;
    std::unique_ptr<TSha256> Sha256 = MakeSha256();
    std::string Problem;
    TEntryStreamer Streamer(FileSystem);
    // One reader, a little memory: a window's row, not an extraction.
    Streamer.Threads = 1;
    Streamer.OutputBudget = std::size_t{4} << 20;
    Streamer.Stop = &Stop;
    try {
        Streamer.Run(
            {{&Copy, &VolumeFileName}},
            [&](std::size_t, const unsigned char* Bytes, std::size_t Size) {
                Sha256->Add(Bytes, Size);
                return true;
            },
            [&](std::size_t, const std::string& Failure, const std::string& Reason) {
                Problem = Reason.empty() ? Failure : Failure + " " + Reason;
                return true;
            });
    } catch (const EStopped&) {
        return {};
    } catch (const std::exception& Error) {
        return ExceptionText(Error);
    }
    return Problem.empty() ? Sha256->Hex() : Problem;
}

std::string CopiedValues(const std::vector<std::string>& Values) {
    std::string Text;
    for (const std::string& Value : Values) {
        if (!Text.empty())
            Text += '\n';
        Text += Value;
    }
    return Text;
}

TPropertiesText EntryPropertiesText(const TOlvenPakEntry& Entry, const TOlvenPakVolume& Volume,
                                    const std::string& VolumeFileName, TFileSystem& FileSystem,
                                    TSha256Maker MakeSha256) {
    TPropertiesText Text;
    const std::string Name =
        Entry.Data.Name.empty() ? std::string(str::NodeRoot) : EntryName(Volume.CodePage, Entry.Data.Name);
    Text.Caption = Format(str::PropertiesCaption, {Name});
    Text.Rows = EntryProperties(Entry, Volume.CodePage);
    if (!Entry.IsDirectory() && !Entry.IsDeleted()) {
        // The check reads a copy: the tree may be gone before it ends.
        auto Copy = std::make_shared<TOlvenPakEntry>();
        Copy->Data = Entry.Data;
        Text.Computed.push_back({str::PropertyIntegrity, str::PropertyNotChecked,
                                 [Copy, VolumeFileName, &FileSystem](const std::atomic<bool>&) {
                                     const std::string Problem =
                                         CheckEntryData(*Copy, VolumeFileName, FileSystem);
                                     return Problem.empty() ? std::string(str::PropertyIntact) : Problem;
                                 },
                                 true, str::PropertiesCheck});
        if (MakeSha256)
            Text.Computed.push_back(
                {str::PropertySha256,
                 str::PropertyComputing,
                 [Data = Entry.Data, VolumeFileName, &FileSystem, MakeSha256](const std::atomic<bool>& Stop) {
                     return EntrySha256(Data, VolumeFileName, FileSystem, MakeSha256, Stop);
                 },
                 false,
                 {}});
    }
    return Text;
}

TPropertiesText VolumePropertiesText(const TOlvenPakVolume& Volume, const std::string& VolumeFileName,
                                     TFileSystem& FileSystem, TFileHash Sha256) {
    TPropertiesText Text;
    Text.Caption = str::VolumePropertiesCaption;
    Text.Rows = VolumeProperties(Volume, VolumeFileName);
    std::int64_t Size = 0;
    TErrorCode Error = 0;
    if (std::unique_ptr<TReadFile> File = FileSystem.OpenRead(VolumeFileName, Error))
        Size = std::max<std::int64_t>(File->Size(), 0);
    Text.Rows.push_back({str::PropertyFileSize, Format(str::SizeBytes, {FormatNumber(Size)})});
    if (Sha256)
        Text.Computed.push_back(
            {str::PropertySha256,
             str::PropertyComputing,
             [Sha256, VolumeFileName](const std::atomic<bool>& Stop) { return Sha256(VolumeFileName, Stop); },
             false,
             {}});
    return Text;
}

} // namespace olven::viewer::logic
