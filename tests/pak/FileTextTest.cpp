// Whether bytes read as text, judged sixteen at a time where the processor
// allows: the same verdict as the rule byte by byte, for every byte value at
// every place, across the blocks the count is kept in and past the judged
// length.
#include "FileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace olven::test {
namespace {

// The rule, one byte at a time.
bool TextByTheRule(const std::vector<unsigned char>& Bytes) {
    const std::size_t Length = std::min(Bytes.size(), TextJudgedLength);
    std::size_t Controls = 0;
    for (std::size_t I = 0; I < Length; ++I) {
        const unsigned char C = Bytes[I];
        if (C == 0)
            return false;
        Controls += C < 0x20 && C != '\t' && C != '\n' && C != '\r' && C != '\f' && C != '\v' && C != 0x1A;
    }
    return Controls * 100 <= Length;
}

TEST(FileText, EveryByteAtEveryPlace) {
    for (std::size_t Length : {1u, 15u, 16u, 17u, 33u, 100u}) {
        for (unsigned Value = 0; Value < 256; ++Value) {
            for (std::size_t At = 0; At < Length; ++At) {
                std::vector<unsigned char> Bytes(Length, 'a');
                Bytes[At] = static_cast<unsigned char>(Value);
                ASSERT_EQ(LooksLikeText(Bytes), TextByTheRule(Bytes)) << Length << " " << Value << " " << At;
            }
        }
    }
}

// Counts near the verdict's edge, in lengths around the blocks of 255
// steps of sixteen bytes and beyond the judged length.
TEST(FileText, CountsAcrossBlocksAndTheJudgedLength) {
    std::uint32_t Seed = 7;
    auto Next = [&] { return Seed = Seed * 1103515245u + 12345u, Seed >> 16; };
    const std::size_t Block = 255 * 16;
    for (std::size_t Length : {Block - 1, Block, Block + 1, 3 * Block + 5, TextJudgedLength - 1,
                               TextJudgedLength, TextJudgedLength + 4097}) {
        for (int Round = 0; Round < 6; ++Round) {
            std::vector<unsigned char> Bytes(Length);
            for (unsigned char& C : Bytes)
                C = static_cast<unsigned char>(' ' + Next() % 95);
            // About as many stray controls as the verdict allows, a few more
            // or fewer, some beyond the judged length.
            const std::size_t Strays = std::min(Length, TextJudgedLength) / 100 + Round - 3;
            for (std::size_t I = 0; I < Strays; ++I) {
                const std::size_t At = (std::size_t{Next()} << 16 | Next()) % Length;
                Bytes[At] = static_cast<unsigned char>(1 + Next() % 31);
            }
            if (Round == 5)
                Bytes[Length - 1] = 0;
            EXPECT_EQ(LooksLikeText(Bytes), TextByTheRule(Bytes)) << Length << " " << Round;
        }
    }
}

} // namespace
} // namespace olven::test
