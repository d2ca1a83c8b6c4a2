// What a properties window shows, as plain values: its caption, its rows of
// (name, value) text and the rows computed off the window's thread. The
// window keeps only copies, never references into the entry tree, so it may
// outlive the tree it was opened for.
#pragma once

#include "OlvenPak.h"
#include "Platform.h"
#include "Properties.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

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

// A SHA-256 being made, the face's own: Add takes the bytes in order, Hex
// gives the digest in lower-case hexadecimal.
class TSha256 {
public:
    virtual ~TSha256() = default;
    virtual void Add(const unsigned char* Bytes, std::size_t Size) = 0;
    virtual std::string Hex() = 0;
};
using TSha256Maker = std::function<std::unique_ptr<TSha256>()>;

// The SHA-256 of the bytes extraction writes of the file entry Data of the
// volume VolumeFileName, read as extraction reads them; extraction's text
// for what stopped it when it does not read whole; anything once Stop is set.
std::string EntrySha256(const TOlvenPakEntryData& Data, const std::string& VolumeFileName,
                        TFileSystem& FileSystem, const TSha256Maker& MakeSha256,
                        const std::atomic<bool>& Stop);

// The properties of Entry of the volume VolumeFileName: a file entry gets
// its integrity check on request and, with MakeSha256, its SHA-256 at once
// (they read a copy of the entry's fields).
TPropertiesText EntryPropertiesText(const TOlvenPakEntry& Entry, const TOlvenPakVolume& Volume,
                                    const std::string& VolumeFileName, TFileSystem& FileSystem,
                                    TSha256Maker MakeSha256 = {});

// What Ctrl+C copies of a properties window's rows: their values (never
// their names), one a line, in the order given.
std::string CopiedValues(const std::vector<std::string>& Values);

// The header, counts and file size of the volume, and its SHA-256 computed
// at once by Sha256 (the face's hash of a file: lower-case hexadecimal, or
// the system's reason when the file cannot be read).
using TFileHash = std::function<std::string(const std::string& Path, const std::atomic<bool>& Stop)>;
TPropertiesText VolumePropertiesText(const TOlvenPakVolume& Volume, const std::string& VolumeFileName,
                                     TFileSystem& FileSystem, TFileHash Sha256);

} // namespace olven::viewer::logic
