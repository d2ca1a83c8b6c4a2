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

// The properties of Entry of the volume VolumeFileName: a file entry gets
// its integrity check on request (it reads a copy of the entry's fields).
TPropertiesText EntryPropertiesText(const TOlvenPakEntry& Entry, const TOlvenPakVolume& Volume,
                                    const std::string& VolumeFileName, TFileSystem& FileSystem);

// The header, counts and file size of the volume, and its SHA-256 computed
// at once by Sha256 (the face's hash of a file: lower-case hexadecimal, or
// the system's reason when the file cannot be read).
using TFileHash = std::function<std::string(const std::string& Path, const std::atomic<bool>& Stop)>;
TPropertiesText VolumePropertiesText(const TOlvenPakVolume& Volume, const std::string& VolumeFileName,
                                     TFileSystem& FileSystem, TFileHash Sha256);

} // namespace olven::viewer::logic
