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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace olven {

inline constexpr std::uint32_t CopyBufferSize = 61440;
inline constexpr std::uint32_t InflateInputSize = 65536;

// zlib's text for one of its result codes ("data error", "need dictionary",
// ...), as the string table holds them.
std::string ZlibResultText(int Result);
// A zlib failure as extraction reports it: memory zlib could not have is out
// of memory like any other allocation (std::bad_alloc), anything else an
// EExtractError with zlib's text.
[[noreturn]] void ThrowZlibFailure(int Result);

// The input of a stream check, piece by piece.
class TStreamPieces {
public:
    virtual ~TStreamPieces() = default;
    // Points Piece at the next piece of the stream and gives its size; 0
    // once there is no more.
    virtual std::size_t Next(const unsigned char*& Piece) = 0;
};

// Whether zlib's inflate takes the stream in Pieces whole: a zlib header
// without preset dictionary, deflate blocks within every rule zlib keeps
// (codes complete but for a single one-bit code, no symbol or distance code
// beyond the defined ones, repeats within the lengths, distances within the
// output so far), a last block that ends after exactly Size bytes of output,
// and the four bytes of the check value after it. The check value itself is
// left to the decoder that produces the bytes. A fast decoder's exact
// success on a stream that passes is therefore zlib's, byte for byte; where
// this says no, zlib is left to judge. Reads no further than it needs and
// allocates nothing.
bool IsStrictZlibStream(TStreamPieces& Pieces, std::uint64_t Size);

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
    // Size bytes written to Target. Data the stream holds beyond Size bytes
    // is neither written nor examined further than the input already read.
    // Start, when known, is Source's position at the call: a faster decoder
    // may then try first, on a stream IsStrictZlibStream passes, its result
    // used only when it is an exact success (zlib decides anything else from
    // Start, with the same texts and the same bytes written before an error).
    void Inflate(TReadFile& Source, TWriteFile& Target, std::uint32_t Size, std::int64_t Start = -1);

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
    void Verify(TReadFile& Source, std::uint32_t Size, std::int64_t Start = -1);

    // Use libdeflate for entries small enough to be inflated in one call, and
    // ISA-L for larger ones given with their start (on by default where they
    // were built in). Tests turn both off to check that the paths agree.
    void SetOneShot(bool Enabled) { FOneShot = Enabled; }
    bool OneShot() const { return FOneShot; }

    // The most memory a copier holds once it has been used on any stream:
    // its buffers and every decoder's state.
    static std::size_t MemoryBound();

    // Check a stream for ISA-L whole before decoding it, reading it twice,
    // instead of piece by piece just ahead of the decoder. The check then
    // holds up nothing the decoder waits for (the extraction's output
    // budget), so that an entry's check is done while it waits. Off by
    // default.
    void SetCheckFirst(bool Enabled) { FCheckFirst = Enabled; }

    // Check a stream for ISA-L on a thread of its own that reads the stream
    // ahead of the decoder, the decoder taking only pieces the check has
    // passed over: an entry that would otherwise wait for its own check
    // takes about as long as the longer of the two. Comes before
    // SetCheckFirst; off by default.
    void SetCheckAhead(bool Enabled) { FCheckAhead = Enabled; }

    // A flag polled after every piece: once it is set, the copy ends with
    // EStopped (Interrupt.h). Null: never.
    void SetStop(const std::atomic<bool>* Stop) { FStop = Stop; }
    const std::atomic<bool>* Stop() const { return FStop; }

private:
    struct TImpl;
    void PollStop() const;
    void Decode(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, bool CheckEnd, std::int64_t Start);
    // How the stream is checked for Fast: piece by piece just ahead of it,
    // whole before it (it passed CheckWhole), or on a thread of its own.
    enum class TCheck { Inline, Done, Ahead };
    bool Fast(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, std::uint64_t& Written,
              TCheck Check);
    // IsStrictZlibStream over the stream from Start, Source back at Start.
    bool CheckWhole(TReadFile& Source, std::uint32_t Size, std::int64_t Start);
    // zlib's inflate; pieces that end at or before Skip bytes are not written.
    void Run(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, bool CheckEnd, std::uint64_t Skip);

    std::unique_ptr<TImpl> FImpl;
    bool FOneShot = true;
    bool FCheckFirst = false;
    bool FCheckAhead = false;
    const std::atomic<bool>* FStop = nullptr;
    std::string FEndProblem;
};

} // namespace olven
