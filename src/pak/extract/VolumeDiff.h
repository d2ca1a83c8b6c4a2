// What changed from one volume to another (a game update), entry by entry:
// entries are paired by the path `olvenpak list` prints, and each pair's
// stored fields are compared, with its bytes on request. A path the volume
// holds more than once is compared as extraction leaves it, by its last
// entry; the ones that entry replaces take no part.
//
// Bytes are compared by hashing what extraction would write, as its
// decoders give it, on worker threads that read both volumes at once: a
// damaged entry on either side is reported with extraction's text and the
// comparison goes on. Nothing is held but the hash, so an entry of any size
// takes no memory of its own. A pair whose stored bytes are the very same
// holds the same bytes with the same verdict: only its old side is inflated.
#pragma once

#include "CodePage.h"
#include "OlvenPak.h"
#include "Platform.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace olven {

enum class TEntryKind { File, Directory, Deleted };
TEntryKind KindOf(const TOlvenPakEntry& Entry);

// The fields a change may hold, in the order they are reported.
enum class TDiffField {
    Kind,
    Flags, // the bits beyond those that make the kind
    Size,
    PackedSize,
    Compression,
    Encryption,
    Attributes,
    CreationTime,
    LastAccessTime,
    LastWriteTime,
    Content,
};

// The field's name in diff's report and its JSON: the record field's own
// name, "kind" and "content" for the two that are no field of a record.
const char* DiffFieldName(TDiffField Field);

// A 128-bit hash of an entry's bytes.
struct TContentHash {
    std::uint64_t High = 0, Low = 0;
    bool operator==(const TContentHash&) const = default;
    std::string Hex() const; // 32 lower-case hexadecimal digits
};

struct TEntryChange {
    enum class TWhat { Added, Removed, Changed };
    TWhat What = TWhat::Changed;
    const TOlvenPakEntry* Old = nullptr; // null when added
    const TOlvenPakEntry* New = nullptr; // null when removed
    std::string Path;                    // decoded, as list prints it
    std::vector<TDiffField> Fields;      // of a change, in TDiffField order
    TContentHash OldHash, NewHash;       // when Fields holds Content
    // Damaged data found while comparing bytes: extraction's text, and the
    // system's reason where it gave one. A change may hold only these.
    std::string OldProblem, OldReason, NewProblem, NewReason;
};

struct TDiffOptions {
    TCodePage CodePage;   // decodes the names of both volumes
    bool Content = false; // compare the bytes of files of equal size too
    unsigned Threads = 0; // workers of the pipeline; 0: one per processor
    const std::atomic<bool>* Stop = nullptr;
    // The work as it goes, for a progress bar, read from any thread: Total
    // is set once the entries are paired (their count, and with Content the
    // bytes of the files whose bytes are compared), Done moves up to it.
    std::atomic<std::int64_t>* Done = nullptr;
    std::atomic<std::int64_t>* Total = nullptr;
    // Told of every pair of entries of one path, changed or not, in the
    // order of the new volume, before any change is reported.
    std::function<void(const TOlvenPakEntry& Old, const TOlvenPakEntry& New)> OnPair;
};

// Reports every change, in the order of the new volume, then the entries
// only the old one holds, in its order. The roots are not compared. Throws
// EStopped (Interrupt.h) once Stop is set, and EExtractError when a volume
// cannot be opened for reading the bytes.
void DiffVolumes(const TOlvenPakEntry& OldRoot, const std::string& OldFileName, const TOlvenPakEntry& NewRoot,
                 const std::string& NewFileName, const TDiffOptions& Options,
                 const std::function<void(const TEntryChange& Change)>& Report,
                 TFileSystem& FileSystem = NativeFileSystem());

} // namespace olven
