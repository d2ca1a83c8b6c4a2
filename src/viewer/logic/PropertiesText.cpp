/*
 * Builds the contents of a properties window as plain values. Both functions fill the caption and
 * the fixed rows at once and pack slow work into functions that the window runs later: an
 * integrity check on request for file entries, and a hash for the volume. These functions own
 * copies of the entry data and the path.
 */
#include "PropertiesText.h"

#include "EntryCheck.h"
#include "EntryPath.h"
#include "Format.h"
#include "Strings.h"

namespace olven::viewer::logic {

TPropertiesText EntryPropertiesText(const TOlvenPakEntry& Entry, const TOlvenPakVolume& Volume,
                                    const std::string& VolumeFileName, TFileSystem& FileSystem) {
    TPropertiesText Text;
    const std::string Name =
        Entry.Data.Name.empty() ? std::string(str::NodeRoot) : EntryName(Volume.CodePage, Entry.Data.Name);
    Text.Caption = Format(str::PropertiesCaption, {Name});
    Text.Rows = EntryProperties(Entry, Volume.CodePage);
    if (!Entry.IsDirectory() && !Entry.IsDeleted()) {
        // The check reads a copy: the tree may be gone before it ends.
        auto Copy = std::make_shared<TOlvenPakEntry>();
        // Only the entry's own fields are copied. The shared pointer lets copies of the Work
        // function use the same entry.
        Copy->Data = Entry.Data;
        // FileSystem is captured by reference, so it must outlive any run of this check.
        Text.Computed.push_back({str::PropertyIntegrity, str::PropertyNotChecked,
                                 [Copy, VolumeFileName, &FileSystem](const std::atomic<bool>&) {
                                     const std::string Problem =
                                         CheckEntryData(*Copy, VolumeFileName, FileSystem);
                                     return Problem.empty() ? std::string(str::PropertyIntact) : Problem;
                                 },
                                 true, str::PropertiesCheck});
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
    // If the file cannot be opened, Size stays 0 and the row is still added; a negative size is
    // also shown as 0.
    if (std::unique_ptr<TReadFile> File = FileSystem.OpenRead(VolumeFileName, Error))
        Size = std::max<std::int64_t>(File->Size(), 0);
    Text.Rows.push_back({str::PropertyFileSize, Format(str::SizeBytes, {FormatNumber(Size)})});
    // Without a hash function the row is left out, as nothing could ever replace its pending text.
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
