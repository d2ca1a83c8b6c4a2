// The integrity check of one file entry: its data read the way extraction
// reads it, writing nothing, plus what extraction does not look at. A zlib
// stream must end with a valid check value right at Size bytes, and a stored
// entry's bytes must lie inside the volume file.
#pragma once

#include "Inflate.h"
#include "OlvenPak.h"
#include "Platform.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace olven {

// The problem of Entry's data in Volume (a file of VolumeSize bytes), empty
// when it reads back intact. The texts are extraction's own ("data error",
// "Stream read error", ...) or the check's for what extraction accepts.
// Directories and deletion markers hold no data and are always intact.
// Copier carries the buffers from one entry to the next; Volume's position
// is left anywhere.
std::string CheckEntryData(const TOlvenPakEntry& Entry, TReadFile& Volume, std::int64_t VolumeSize,
                           TEntryCopier& Copier);

// The same for one entry of the volume file VolumeFileName, opened for this
// call. A volume that cannot be opened gives the text extraction reports for
// it ("Cannot open file ...").
std::string CheckEntryData(const TOlvenPakEntry& Entry, const std::string& VolumeFileName,
                           TFileSystem& FileSystem = NativeFileSystem());

// Checks every file entry below and including Top on Threads workers (0:
// one per available processor), each reading through its own handle of
// VolumeFileName. Report(Entry, Problem) runs on the calling thread for each
// file entry in walk order, Problem empty for an intact one. Returns the
// text of the failure to open the volume, before anything is checked; empty
// otherwise. Stop, when set, is polled between entries and while data moves:
// once it is true, the check ends with EStopped (Interrupt.h) after the
// workers are done. Keep, when set, passes over the entries it refuses,
// with everything below them.
std::string
CheckEntriesData(const TOlvenPakEntry& Top, const std::string& VolumeFileName, TFileSystem& FileSystem,
                 unsigned Threads,
                 const std::function<void(const TOlvenPakEntry& Entry, const std::string& Problem)>& Report,
                 const std::atomic<bool>* Stop = nullptr,
                 const std::function<bool(const TOlvenPakEntry& Entry)>& Keep = {});

} // namespace olven
