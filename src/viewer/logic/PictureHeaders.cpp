#include "PictureHeaders.h"

#include <cstring>

namespace olven::viewer::logic {

namespace {

// The bytes with bounds: a read past the end gives 0 and marks the view
// short, so that a cut header claims nothing it does not hold.
class TBytes {
public:
    explicit TBytes(const std::vector<unsigned char>& Bytes) : FData(Bytes.data()), FSize(Bytes.size()) {}
    std::size_t Size() const { return FSize; }
    bool Has(std::size_t At, std::size_t Count) const { return At <= FSize && Count <= FSize - At; }
    std::uint32_t U8(std::size_t At) const { return Has(At, 1) ? FData[At] : 0; }
    std::uint32_t Le16(std::size_t At) const { return U8(At) | U8(At + 1) << 8; }
    std::uint32_t Le24(std::size_t At) const { return Le16(At) | U8(At + 2) << 16; }
    std::uint32_t Le32(std::size_t At) const { return Le16(At) | Le16(At + 2) << 16; }
    std::uint32_t Be32(std::size_t At) const {
        return U8(At) << 24 | U8(At + 1) << 16 | U8(At + 2) << 8 | U8(At + 3);
    }
    bool Is(std::size_t At, const char* Text) const {
        const std::size_t Length = std::strlen(Text);
        return Has(At, Length) && std::memcmp(FData + At, Text, Length) == 0;
    }

private:
    const unsigned char* FData;
    std::size_t FSize;
};

class TLargest {
public:
    void Claim(std::uint64_t Width, std::uint64_t Height) {
        const TPictureSize Size{Width, Height};
        if (Size.Pixels() > FLargest.Pixels())
            FLargest = Size;
    }
    TPictureSize Result() const { return FLargest; }

private:
    TPictureSize FLargest;
};

constexpr const char* PngSignature = "\x89PNG\r\n\x1A\n";

// The screen, then each image descriptor with its place on the screen; the
// blocks between are skipped by their sizes.
void ClaimGif(const TBytes& B, TLargest& Out) {
    Out.Claim(B.Le16(6), B.Le16(8));
    std::size_t At = 13;
    if ((B.U8(10) & 0x80) != 0)
        At += 3u << ((B.U8(10) & 7) + 1);
    const auto SkipSubBlocks = [&](std::size_t From) {
        while (B.Has(From, 1) && B.U8(From) != 0)
            From += 1 + B.U8(From);
        return From + 1;
    };
    while (B.Has(At, 1)) {
        const std::uint32_t Kind = B.U8(At);
        if (Kind == 0x21) { // extension: label, then sub-blocks
            At = SkipSubBlocks(At + 2);
        } else if (Kind == 0x2C) { // image: place and size, colour table, code size, data
            Out.Claim(std::uint64_t{B.Le16(At + 1)} + B.Le16(At + 5),
                      std::uint64_t{B.Le16(At + 3)} + B.Le16(At + 7));
            Out.Claim(B.Le16(At + 5), B.Le16(At + 7));
            const std::uint32_t Flags = B.U8(At + 9);
            At += 10;
            if ((Flags & 0x80) != 0)
                At += 3u << ((Flags & 7) + 1);
            At = SkipSubBlocks(At + 1);
        } else {
            return; // the trailer, or something no decoder goes past
        }
    }
}

// The header's size, then each animation frame's with its offset.
void ClaimPng(const TBytes& B, std::size_t At, std::size_t End, TLargest& Out) {
    At += 8;
    while (At + 8 <= End && B.Has(At, 8)) {
        const std::uint64_t Length = B.Be32(At);
        if (B.Is(At + 4, "IHDR"))
            Out.Claim(B.Be32(At + 8), B.Be32(At + 12));
        else if (B.Is(At + 4, "fcTL"))
            Out.Claim(std::uint64_t{B.Be32(At + 12)} + B.Be32(At + 20),
                      std::uint64_t{B.Be32(At + 16)} + B.Be32(At + 24));
        else if (B.Is(At + 4, "IEND"))
            return;
        if (Length > End - At - 8)
            return;
        At += 12 + Length;
    }
}

// A lossy or lossless frame's own header.
void ClaimWebpFrame(const TBytes& B, std::size_t Data, bool Lossless, TLargest& Out) {
    if (Lossless) {
        if (B.U8(Data) != 0x2F)
            return;
        const std::uint32_t Bits = B.Le32(Data + 1);
        Out.Claim((Bits & 0x3FFF) + 1, ((Bits >> 14) & 0x3FFF) + 1);
    } else if (B.U8(Data + 3) == 0x9D && B.U8(Data + 4) == 0x01 && B.U8(Data + 5) == 0x2A) {
        Out.Claim(B.Le16(Data + 6) & 0x3FFF, B.Le16(Data + 8) & 0x3FFF);
    }
}

// The chunks from At to End: the canvas of an extended file, the frames,
// and, within each animation frame (one level down, as the format has it),
// the frame's own chunks.
void ClaimWebpChunks(const TBytes& B, std::size_t At, std::size_t End, bool InFrame, TLargest& Out) {
    while (At + 8 <= End && B.Has(At, 8)) {
        const std::uint64_t Length = B.Le32(At + 4);
        const std::size_t Data = At + 8;
        const std::size_t DataEnd = Length > End - Data ? End : Data + static_cast<std::size_t>(Length);
        if (B.Is(At, "VP8X"))
            Out.Claim(std::uint64_t{B.Le24(Data + 4)} + 1, std::uint64_t{B.Le24(Data + 7)} + 1);
        else if (B.Is(At, "VP8 ") || B.Is(At, "VP8L"))
            ClaimWebpFrame(B, Data, B.Is(At, "VP8L"), Out);
        else if (B.Is(At, "ANMF") && !InFrame) {
            Out.Claim(2 * std::uint64_t{B.Le24(Data)} + B.Le24(Data + 6) + 1,
                      2 * std::uint64_t{B.Le24(Data + 3)} + B.Le24(Data + 9) + 1);
            ClaimWebpChunks(B, Data + 16, DataEnd, true, Out);
        }
        if (Length > End - Data)
            return;
        At = Data + static_cast<std::size_t>(Length) + (Length & 1);
    }
}

// Each directory entry (0 stands for 256) and the picture at its offset: a
// PNG, or a bitmap whose height counts its mask too.
void ClaimIcon(const TBytes& B, TLargest& Out) {
    const std::uint32_t Count = B.Le16(4);
    for (std::uint32_t I = 0; I < Count && B.Has(6 + 16 * std::size_t{I}, 16); ++I) {
        const std::size_t Entry = 6 + 16 * std::size_t{I};
        Out.Claim(B.U8(Entry) == 0 ? 256 : B.U8(Entry), B.U8(Entry + 1) == 0 ? 256 : B.U8(Entry + 1));
        const std::size_t Picture = B.Le32(Entry + 12);
        if (B.Is(Picture, PngSignature)) {
            ClaimPng(B, Picture, B.Size(), Out);
        } else if (B.Has(Picture, 12)) {
            const auto Width = static_cast<std::int32_t>(B.Le32(Picture + 4));
            const auto Height = static_cast<std::int32_t>(B.Le32(Picture + 8));
            const auto Magnitude = [](std::int32_t V) {
                return V < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(V))
                             : static_cast<std::uint64_t>(V);
            };
            Out.Claim(Magnitude(Width), Magnitude(Height) / 2);
        }
    }
}

} // namespace

TPictureSize LargestClaimedPicture(const std::vector<unsigned char>& Bytes) {
    const TBytes B(Bytes);
    TLargest Out;
    if (B.Is(0, "GIF87a") || B.Is(0, "GIF89a"))
        ClaimGif(B, Out);
    else if (B.Is(0, PngSignature))
        ClaimPng(B, 0, B.Size(), Out);
    else if (B.Is(0, "RIFF") && B.Is(8, "WEBP"))
        ClaimWebpChunks(B, 12, B.Size(), false, Out);
    else if (B.Le16(0) == 0 && (B.Le16(2) == 1 || B.Le16(2) == 2) && B.Le16(4) > 0)
        ClaimIcon(B, Out);
    return Out.Result();
}

} // namespace olven::viewer::logic
