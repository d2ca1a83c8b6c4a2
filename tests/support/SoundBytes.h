// Sounds for the preview's tests, written here byte by byte: a RIFF WAVE of
// a tone, and the pages of an Ogg Vorbis stream as far as its headers and
// sample positions go (the packets after the identification header are not
// real Vorbis data).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace olven::test {

inline void PutLe(std::string& Out, std::uint64_t Value, int Bytes) {
    for (int I = 0; I < Bytes; ++I)
        Out.push_back(static_cast<char>(Value >> (8 * I)));
}

struct TWaveSpec {
    std::uint32_t Rate = 8000;
    std::uint16_t Channels = 1;
    std::uint16_t Bits = 16;
    std::uint32_t Frames = 8000;
    std::uint16_t Tag = 1;
    // What the data chunk's header claims; the real size when 0.
    std::uint32_t ClaimedData = 0;
    // A chunk of this many bytes before "fmt " (odd sizes are padded).
    std::uint32_t Extra = 0;
};

inline std::string WaveBytes(const TWaveSpec& Spec = {}) {
    std::string Data;
    const unsigned Block = Spec.Channels * Spec.Bits / 8u;
    for (std::uint32_t F = 0; F < Spec.Frames; ++F) {
        const auto Sample = static_cast<std::int16_t>(3000 * std::sin(F * 0.2));
        for (unsigned C = 0; C < Spec.Channels; ++C)
            PutLe(Data, static_cast<std::uint16_t>(Sample), Spec.Bits / 8);
    }
    std::string Out = "RIFF";
    std::string Body = "WAVE";
    if (Spec.Extra > 0) {
        Body += "LIST";
        PutLe(Body, Spec.Extra, 4);
        Body += std::string(Spec.Extra + (Spec.Extra & 1u), 'i');
    }
    Body += "fmt ";
    PutLe(Body, 16, 4);
    PutLe(Body, Spec.Tag, 2);
    PutLe(Body, Spec.Channels, 2);
    PutLe(Body, Spec.Rate, 4);
    PutLe(Body, Spec.Rate * Block, 4);
    PutLe(Body, Block, 2);
    PutLe(Body, Spec.Bits, 2);
    Body += "data";
    PutLe(Body, Spec.ClaimedData != 0 ? Spec.ClaimedData : Data.size(), 4);
    Body += Data;
    PutLe(Out, Body.size(), 4);
    return Out + Body;
}

// One Ogg page holding Packet whole (up to 255 * 255 bytes), at Granule.
inline std::string OggPage(const std::string& Packet, std::uint64_t Granule, std::uint32_t Sequence) {
    std::string Page = "OggS";
    Page.push_back('\0');
    Page.push_back(static_cast<char>(Sequence == 0 ? 2 : 0));
    PutLe(Page, Granule, 8);
    PutLe(Page, 0x4F4C5645, 4); // the stream's serial number
    PutLe(Page, Sequence, 4);
    PutLe(Page, 0, 4); // checksum: the preview does not check it
    std::string Lacing;
    std::size_t Left = Packet.size();
    while (Left >= 255) {
        Lacing.push_back(static_cast<char>(255));
        Left -= 255;
    }
    Lacing.push_back(static_cast<char>(Left));
    Page.push_back(static_cast<char>(Lacing.size()));
    return Page + Lacing + Packet;
}

// An identification header of Rate and Channels, then pages of filler up to
// the last at LastGranule.
inline std::string VorbisBytes(std::uint32_t Rate = 44100, unsigned Channels = 2,
                               std::uint64_t LastGranule = 44100 * 3, int Pages = 3) {
    std::string Identification;
    Identification.push_back('\x01');
    Identification += "vorbis";
    PutLe(Identification, 0, 4);
    Identification.push_back(static_cast<char>(Channels));
    PutLe(Identification, Rate, 4);
    PutLe(Identification, 0, 4);
    PutLe(Identification, 128000, 4);
    PutLe(Identification, 0, 4);
    Identification.push_back('\xB8');
    Identification.push_back('\x01');
    std::string Out = OggPage(Identification, 0, 0);
    for (int I = 1; I <= Pages; ++I)
        Out += OggPage(std::string(300, static_cast<char>('a' + I)), LastGranule * I / Pages, I);
    return Out;
}

} // namespace olven::test
