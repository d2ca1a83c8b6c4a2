// The stream check by zlib's rules: whether zlib's inflate would take a zlib
// stream whole, so that a faster decoder's exact success on it is zlib's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace olven {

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

} // namespace olven
