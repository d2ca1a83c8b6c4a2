// zlib's inflate by zlib's rules, done by a decoder of our own: the strict
// inflater decodes an entry's stream in one pass with every outcome of
// zlib's inflate as the entry copier runs it.
#pragma once

#include "Platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace olven {

// The pieces entry data moves in: what one write of a copy takes, what one
// read of inflate's input asks for.
inline constexpr std::uint32_t CopyBufferSize = 61440;
inline constexpr std::uint32_t InflateInputSize = 65536;

// How a run of the inflater ended.
enum class TInflateEnd {
    Done,
    ReadError,      // the input or the stream ended before Size bytes, or a read failed
    WriteError,     // the target did not take a piece
    DataError,      // zlib's Z_DATA_ERROR
    NeedDictionary, // zlib's Z_NEED_DICT: the stream asks for a preset dictionary
    Unterminated,   // checking the end: the input ended before the stream did
    Longer,         // checking the end: the stream holds more than Size bytes
};

// zlib's inflate (zlib header, 32 KiB window, no dictionary) of the stream
// at a source's position into exactly Size bytes, as the entry copier runs
// it: input in pieces of InflateInputSize bytes, each read only when zlib
// would ask for it, a failed or short read ending the input; output to the
// target in pieces of CopyBufferSize bytes (the last one shorter), each
// written once zlib would have handed it back whole. Every outcome is
// zlib's: the bytes, which pieces are written before a failure, and whether
// and where it fails (a damaged block, a wrong check value, input that ends,
// a stream that ends early). zlib itself looks at no more of the stream
// than it needs for the next piece of output; so does this, and data beyond
// Size bytes is not examined further than that.
//
// The decoder follows zlib's own order of steps wherever a step could meet
// the end of an input piece or of an output piece; in between, a fast loop
// decodes symbols while both have room enough for any symbol, where that
// order cannot show.
class TStrictInflater {
public:
    TStrictInflater();
    ~TStrictInflater();
    TStrictInflater(const TStrictInflater&) = delete;
    TStrictInflater& operator=(const TStrictInflater&) = delete;

    // Decodes the stream at Source's position for Target (null: the output
    // is only checked). With CheckEnd the stream must also end right after
    // Size bytes, with a valid check value. Poll is called before each piece
    // of output and may throw to end the run. Without CheckEnd, AtEnd (when
    // given) receives what the stream's end looks like after Size bytes as
    // far as the input already read shows it, as zlib asked for one more
    // byte would see it without reading on: Unterminated (the input ended),
    // Longer or DataError; Done when the stream ends there with a valid
    // check value, or the input at hand does not reach far enough to tell.
    // With Output, a buffer of Size bytes, the bytes are decoded straight
    // into it, and each piece Target gets is the part of Output just filled
    // (bytes of Output beyond the pieces written are undefined); without,
    // they pass through a buffer of the inflater's own.
    TInflateEnd Run(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, bool CheckEnd,
                    const std::function<void()>& Poll, TInflateEnd* AtEnd = nullptr,
                    unsigned char* Output = nullptr);

    // The memory an inflater holds once it has run.
    static std::size_t MemoryBound();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

} // namespace olven
