// A deflate stream written bit by bit, for streams no compressor makes:
// hand-made headers, incomplete codes, symbols a code does not define.
// Header-only so that the fuzz targets can use it without the test library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace olven::test {

class TDeflateBits {
public:
    // Value's Count low bits, least significant first (header fields, extra bits).
    void Bits(std::uint32_t Value, unsigned Count) {
        for (unsigned I = 0; I < Count; ++I)
            Bit((Value >> I) & 1);
    }
    // A Huffman code, most significant bit first.
    void Code(std::uint32_t Code, unsigned Length) {
        for (unsigned I = Length; I-- > 0;)
            Bit((Code >> I) & 1);
    }
    // Skips to the next byte, as a stored block's header does.
    void Align() { FUsed = 0; }
    // Data in stored blocks of at most 65535 bytes, none of them the last.
    void Stored(const std::string& Data) {
        for (std::size_t At = 0; At < Data.size(); At += 65535) {
            const std::string Part = Data.substr(At, 65535);
            Bits(0, 3);
            Align();
            Bits(static_cast<std::uint32_t>(Part.size()), 16);
            Bits(static_cast<std::uint32_t>(~Part.size() & 0xffff), 16);
            Append(Part);
        }
    }
    // Bytes as they are, after Align: a stored block's content.
    void Append(const std::string& Raw) { FBytes += Raw; }
    const std::string& Bytes() const { return FBytes; }

private:
    void Bit(unsigned B) {
        if (FUsed == 0)
            FBytes.push_back('\0');
        FBytes.back() = static_cast<char>(FBytes.back() | (B << FUsed));
        FUsed = (FUsed + 1) % 8;
    }
    std::string FBytes;
    unsigned FUsed = 0;
};

// The canonical codes deflate gives a list of code lengths, complete or not;
// Coded lists the symbols that have one.
struct TCanonicalCode {
    explicit TCanonicalCode(std::vector<unsigned> L) : Lengths(std::move(L)), Codes(Lengths.size()) {
        std::uint32_t Count[16] = {}, Next[16] = {};
        for (unsigned Length : Lengths)
            ++Count[Length];
        Count[0] = 0;
        for (unsigned Length = 1; Length < 16; ++Length)
            Next[Length] = (Next[Length - 1] + Count[Length - 1]) << 1;
        for (std::size_t S = 0; S < Lengths.size(); ++S)
            if (Lengths[S] != 0) {
                Codes[S] = Next[Lengths[S]]++;
                Coded.push_back(static_cast<unsigned>(S));
            }
    }
    std::vector<unsigned> Lengths;
    std::vector<std::uint32_t> Codes;
    std::vector<unsigned> Coded;
};

// A raw deflate stream as a zlib stream: its header, and behind it the check
// value of Output, what a decoder is to make of it (which may differ from
// what the stream holds, for streams that test a decoder's own rules).
inline std::string ZlibAround(const std::string& Raw, const std::string& Output) {
    const uLong Check =
        adler32(1, reinterpret_cast<const Bytef*>(Output.data()), static_cast<uInt>(Output.size()));
    std::string S = "\x78\x9c" + Raw;
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        S.push_back(static_cast<char>((Check >> Shift) & 0xff));
    return S;
}

} // namespace olven::test
