// An entry's data read into a target of the caller's, as extraction reads
// it: the same decoders, the same pieces, the same failure texts. What hashes
// and searches the bytes of entries share.
#pragma once

#include "Inflate.h"
#include "OlvenPak.h"
#include "Platform.h"

#include <string>

namespace olven {

// How the reading ended: extraction's text for what stopped it (empty when
// all the entry's bytes came) and the system's reason for a read that failed.
struct TEntryReadEnd {
    std::string Problem, Reason;
};

// Reads Entry's Size bytes (none for an empty entry) from Volume into Target.
// EStopped and running out of memory are thrown, not reported.
TEntryReadEnd ReadEntryData(const TOlvenPakEntry& Entry, TReadFile& Volume, TEntryCopier& Copier,
                            TWriteFile& Target, TFileSystem& FileSystem);

} // namespace olven
