// What a properties window shows, as plain values: its caption, its rows of
// (name, value) text and the rows computed off the window's thread. The
// window keeps only copies, never references into the entry tree, so it may
// outlive the tree it was opened for.
#pragma once

#include "OlvenPak.h"
#include "Platform.h"
#include "Properties.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace olven::viewer::logic {

// A row computed off the window's thread: shows Pending until Work has
// returned its value; Work may give up early once Stop is set. With
// OnRequest the work starts only when the button captioned ButtonCaption is
// pressed, otherwise at once.
struct TComputedProperty {
    std::string Name;
    std::string Pending;
    std::function<std::string(const std::atomic<bool>& Stop)> Work;
    bool OnRequest = false;
    std::string ButtonCaption;
};

struct TPropertiesText {
    std::string Caption;
    TProperties Rows;
    std::vector<TComputedProperty> Computed;
};

// The face's SHA-256 (its toolkit's own): fed bytes in pieces, then asked
// once for their digest in lower-case hexadecimal.
class TSha256 {
public:
    virtual ~TSha256() = default;
    virtual void Add(const unsigned char* Bytes, std::size_t Size) = 0;
    virtual std::string Hex() = 0;
};
using TNewSha256 = std::function<std::unique_ptr<TSha256>()>;

// The SHA-256 of the file at Path, read in pieces through FileSystem; the
// system's reason when it cannot be read; anything once Stop is set.
std::string FileSha256(TFileSystem& FileSystem, const std::string& Path, const TNewSha256& NewSha256,
                       const std::atomic<bool>& Stop);
// The SHA-256 of the bytes extraction writes of the file entry whose fields
// are Data, read the way extraction reads them: their digest, or for a
// damaged entry the engine's text for the damage, how many bytes came before
// it and their digest; anything once Stop is set.
std::string EntrySha256(TFileSystem& FileSystem, const std::string& VolumeFileName,
                        const TOlvenPakEntryData& Data, const TNewSha256& NewSha256,
                        const std::atomic<bool>& Stop);

// The properties of Entry of the volume VolumeFileName: a file entry gets
// its integrity check and (with Sha256 given) its SHA-256, each on request:
// both read the whole entry. They read a copy of the entry's fields.
TPropertiesText EntryPropertiesText(const TOlvenPakEntry& Entry, const TOlvenPakVolume& Volume,
                                    const std::string& VolumeFileName, TFileSystem& FileSystem,
                                    TNewSha256 Sha256 = {});

// The header, counts and file size of the volume, and its SHA-256 computed
// at once by Sha256 (the face's hash of a file: lower-case hexadecimal, or
// the system's reason when the file cannot be read).
using TFileHash = std::function<std::string(const std::string& Path, const std::atomic<bool>& Stop)>;
TPropertiesText VolumePropertiesText(const TOlvenPakVolume& Volume, const std::string& VolumeFileName,
                                     TFileSystem& FileSystem, TFileHash Sha256);

// How wide a properties window becomes to show its values whole (a hash is
// no use in part): Needed, its columns' widest texts with the margins and
// the scroll bar, within the screen's Room; never narrower than its Current
// width.
int PropertiesWindowWidth(int Current, int Needed, int Room);

// What Ctrl+C copies of the rows Selected (indexes into Rows, in any order):
// their values, not their names, one a line in the rows' order.
std::string CopiedPropertyValues(const TProperties& Rows, std::vector<int> Selected);

} // namespace olven::viewer::logic
