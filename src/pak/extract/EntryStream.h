// The bytes of file entries, in a given order, for whoever wants them
// somewhere other than below a root folder: standard output, a hash.
//
// It is the extraction's reading half on its own: the same pipeline, the
// same workers and decompressors, the same bounded memory (an entry larger
// than the budget streams through in blocks), and the same failures: an
// entry's bytes are handed on up to where extraction would have stopped
// writing, then its problem in extraction's words.
#pragma once

#include "OlvenPak.h"
#include "Platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace olven {

// One entry to read, and the volume file its bytes are in.
struct TEntrySource {
    const TOlvenPakEntry* Entry = nullptr;
    const std::string* VolumeFileName = nullptr;
};

class TEntryStreamer {
public:
    explicit TEntryStreamer(TFileSystem& FileSystem = NativeFileSystem()) : FFileSystem(FileSystem) {}

    // Worker threads that read and inflate; 0 means one per available
    // processor.
    unsigned Threads = 0;
    // Memory for output read ahead and not yet taken.
    std::size_t OutputBudget = std::size_t{128} << 20;
    // Polled while data moves: once it is true, Run ends with EStopped
    // (Interrupt.h) after the workers are done.
    const std::atomic<bool>* Stop = nullptr;

    // Receives a piece of the entry at Index, in order; false ends the run.
    using TOnBytes = std::function<bool(std::size_t Index, const unsigned char* Bytes, std::size_t Size)>;
    // The end of the entry at Index: Problem empty when all its bytes came,
    // else extraction's text for what stopped it, and Reason the system's
    // text for the cause where it gave one. False ends the run.
    using TOnEnd =
        std::function<bool(std::size_t Index, const std::string& Problem, const std::string& Reason)>;

    // Reads every entry of Sources in turn (each a file entry: not a
    // directory, not a deletion marker). Returns false when a callback
    // ended the run.
    bool Run(const std::vector<TEntrySource>& Sources, const TOnBytes& OnBytes, const TOnEnd& OnEnd);

private:
    TFileSystem& FFileSystem;
};

} // namespace olven
