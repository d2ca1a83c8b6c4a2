// zlib's own verdict on a stream's structure and the library's strict stream
// check, for comparing the two. zlib's: whether zlib's inflate reads the
// stream through to its end with exactly Size bytes of output, its check
// value aside (a wrong one is the only failure that still counts as taken).
// Header-only so that the fuzz targets can use it without the test library.
#pragma once

#include "Inflate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <zlib.h>

namespace olven::test {

inline bool ZlibTakesStructure(const std::string& Stream, std::uint64_t Size) {
    z_stream Z{};
    if (inflateInit2(&Z, 15) != Z_OK)
        return false;
    // One byte more than Size, so that a longer stream shows.
    std::string Out(static_cast<std::size_t>(Size) + 1, '\0');
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Stream.data()));
    Z.avail_in = static_cast<uInt>(Stream.size());
    Z.next_out = reinterpret_cast<Bytef*>(Out.data());
    Z.avail_out = static_cast<uInt>(Out.size());
    const int Result = inflate(&Z, Z_FINISH);
    const bool Taken = (Result == Z_STREAM_END || (Result == Z_DATA_ERROR && Z.msg != nullptr &&
                                                   std::strcmp(Z.msg, "incorrect data check") == 0)) &&
                       Z.total_out == Size;
    inflateEnd(&Z);
    return Taken;
}

// A string handed out in pieces of a given size, as a volume's reads would.
class TStringPieces final : public TStreamPieces {
public:
    TStringPieces(const std::string& Bytes, std::size_t Piece) : FBytes(Bytes), FPiece(Piece) {}
    std::size_t Next(const unsigned char*& Piece) override {
        const std::size_t Count = std::min(FPiece, FBytes.size() - FAt);
        Piece = reinterpret_cast<const unsigned char*>(FBytes.data()) + FAt;
        FAt += Count;
        return Count;
    }

private:
    const std::string& FBytes;
    std::size_t FPiece, FAt = 0;
};

// The strict check's verdict on Stream read in pieces of Piece bytes.
inline bool StrictInPieces(const std::string& Stream, std::uint64_t Size, std::size_t Piece) {
    TStringPieces Pieces(Stream, Piece);
    return IsStrictZlibStream(Pieces, Size);
}

} // namespace olven::test
