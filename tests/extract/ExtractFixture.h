// Shared pieces of the extraction tests: a volume written to a temporary
// folder and opened, an extraction below "out" in the same folder with its
// messages and progress collected, and looks at what landed on disk.
#pragma once

#include "Extract.h"
#include "OlvenPak.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace olven::test {

// The relative paths below Root, directories with a trailing "/".
std::set<std::string> TreeOf(const std::string& Root);

struct TStat {
    bool Exists = false;
    mode_t Mode = 0;
    std::int64_t MtimeNs = 0, AtimeNs = 0; // since 1970
    std::int64_t Size = 0;
};
TStat StatOf(const std::string& Path);

// The bytes of the file at Names below Root (and its times in Stat), reached
// one directory at a time, as no path of that length could; "<no file>"
// or "<no directory>" when it cannot be reached.
std::string ReadDeep(const std::string& Root, const std::vector<std::string>& Names, TStat* Stat = nullptr);

// The descriptors this process has open, to see that a run closes what it
// opened.
int OpenDescriptors();

// FILETIME of a Unix time in nanoseconds (a multiple of 100).
std::uint64_t FileTimeOf(std::int64_t UnixNs);

// The entry of Volume's tree at Path (GetPath form); null when none.
const TOlvenPakEntry* EntryAt(const TOlvenPakEntry& Root, const std::string& Path);

class ExtractTest : public ::testing::Test {
protected:
    ExtractTest();

    // Writes the volume as "v.pak" and opens it; reader messages are kept.
    void Load(const Vol& Volume);
    // Extracts Entry (the root when null) below RootPath (default: Out()).
    // Returns the error text, empty when the extraction succeeded.
    std::string Extract(const TOlvenPakEntry* Entry = nullptr);

    std::string Out() const { return Temp / "out"; }
    std::string Out(const std::string& Relative) const { return Temp / ("out/" + Relative); }

    TempDir Temp;
    std::string VolumePath;
    TOlvenPakVolume Volume;
    TExtractor Extractor;
    std::vector<std::string> ReaderMessages;
    std::vector<std::string> Messages;        // the extractor's, as "kind:text"
    std::vector<std::string> ProgressEntries; // GetPath of each progress call
};

} // namespace olven::test
