// Moving an entry's bytes from the volume to its target: a plain copy of
// stored data, or zlib inflate of a compressed stream.
//
// Both stream: the copy moves pieces of at most CopyBufferSize bytes through
// one buffer, inflate reads its input in pieces of InflateInputSize bytes and
// produces exactly the entry's Size bytes. Failures throw EExtractError with
// the text the user sees ("Stream read error", "Stream write error" or zlib's
// text for its result); memory that cannot be had throws std::bad_alloc.
#pragma once

#include "ExtractError.h"
#include "Platform.h"
#include "StrictInflate.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace olven {

// zlib's text for one of its result codes ("data error", "need dictionary",
// ...), as the string table holds them.
std::string ZlibResultText(int Result);
// A zlib failure as extraction reports it: memory zlib could not have is out
// of memory like any other allocation (std::bad_alloc), anything else an
// EExtractError with zlib's text.
[[noreturn]] void ThrowZlibFailure(int Result);

// Holds the buffers and the decompressor state for a run of entries, so that
// extracting many small entries does not allocate for each of them.
class TEntryCopier {
public:
    TEntryCopier();
    ~TEntryCopier();
    TEntryCopier(const TEntryCopier&) = delete;
    TEntryCopier& operator=(const TEntryCopier&) = delete;
    TEntryCopier(TEntryCopier&&) noexcept;
    TEntryCopier& operator=(TEntryCopier&&) noexcept;

    // Copies Size bytes from Source, at its current position, to Target.
    void CopyStored(TReadFile& Source, TWriteFile& Target, std::uint32_t Size);

    // Inflates the zlib stream at Source's current position into exactly
    // Size bytes written to Target, with zlib's outcome (the strict
    // inflater's, see StrictInflate.h). Data the stream holds beyond Size
    // bytes is neither written nor examined further than zlib would. With
    // Output, a buffer of Size bytes, the bytes are inflated straight into
    // it and each piece Target gets is the part of Output just filled.
    void Inflate(TReadFile& Source, TWriteFile& Target, std::uint32_t Size, unsigned char* Output = nullptr);

    // After an Inflate that returned: what is wrong with the stream past
    // the Size bytes it wrote, as far as the decoders saw without reading
    // any further: the stream goes on, it has no end where the volume ends,
    // or zlib refuses what follows (a check value that does not match is
    // "data error"), in the words Verify would use. Empty when the stream
    // ends right there with its check value, and when nothing read reached
    // far enough to tell.
    const std::string& EndProblem() const { return FEndProblem; }

    // What the test command checks on top of Inflate: the stream must end,
    // with a valid check value, right after Size bytes. Throws EExtractError
    // with the extraction's texts for what extraction would report, and with
    // the test's own texts for a stream that is longer or not terminated.
    void Verify(TReadFile& Source, std::uint32_t Size);

    // Decode with the strict inflater (the default) or with zlib's own
    // streaming inflate, which tests and the fuzz targets hold it against.
    void SetStrict(bool Enabled) { FStrict = Enabled; }
    bool Strict() const { return FStrict; }

    // The most memory a copier holds once it has been used on any stream:
    // its buffers and every decoder's state.
    static std::size_t MemoryBound();

    // A flag polled before every piece: once it is set, the copy ends with
    // EStopped (Interrupt.h). Null: never.
    void SetStop(const std::atomic<bool>* Stop) { FStop = Stop; }
    const std::atomic<bool>* Stop() const { return FStop; }
    // A second such flag, for the owner of a run of copies to end them.
    void SetCancel(const std::atomic<bool>* Cancel) { FCancel = Cancel; }

private:
    struct TImpl;
    void PollStop() const;
    void Decode(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, bool CheckEnd,
                unsigned char* Output);
    // zlib's streaming inflate.
    void Run(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, bool CheckEnd, unsigned char* Output);

    std::unique_ptr<TImpl> FImpl;
    bool FStrict = true;
    const std::atomic<bool>* FStop = nullptr;
    const std::atomic<bool>* FCancel = nullptr;
    std::string FEndProblem;
};

} // namespace olven
