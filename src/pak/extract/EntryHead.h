// The first bytes of a file entry's data, read into memory (what a preview
// shows), with the same copy and inflate as extraction.
#pragma once

#include "Inflate.h"
#include "OlvenPak.h"
#include "Platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace olven {

// At most Limit bytes from the start of the entry's data: its whole data when
// Size <= Limit. Stored data is copied, a zlib stream inflated only as far as
// those bytes need. The memory taken is bounded by Limit, never by a stored
// count alone. Throws EExtractError with extraction's texts (the volume
// cannot be opened, a short read, zlib's verdict on a damaged stream).
//
// Takes the entry's data by value of its fields, so that a worker thread may
// read while the window drops the tree the entry came from.
std::vector<unsigned char> ReadEntryHead(TFileSystem& FileSystem, const std::string& VolumeFileName,
                                         const TOlvenPakEntryData& Data, std::uint32_t Limit);

// The first bytes of an entry and what is wrong with it, for a view that
// shows a damaged entry as far as it can be read.
struct TEntryHead {
    // What the engine produced, at most Limit bytes: all of it up to the
    // damage when the entry is damaged there.
    std::vector<unsigned char> Bytes;
    // The engine's text for the damage (extraction's for what it stops at,
    // the integrity check's for a stream that does not end right after
    // Size bytes); empty for an entry read intact.
    std::string Problem;
};

// As ReadEntryHead, but damage does not throw: it comes back as the bytes
// before it and its text. An entry of at most Limit bytes is checked whole,
// as the integrity check does; of a larger one only what is read counts.
// Throws EExtractError only when the volume cannot be opened.
TEntryHead ReadEntryHeadChecked(TFileSystem& FileSystem, const std::string& VolumeFileName,
                                const TOlvenPakEntryData& Data, std::uint32_t Limit);

} // namespace olven
