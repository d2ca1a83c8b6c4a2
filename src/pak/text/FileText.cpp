#include "FileText.h"

#include <algorithm>
#include <cstdint>

namespace olven {

namespace {

// Whether C is a control character that text does not hold: those below
// the space but the tab, the line and page breaks and DOS's end of file.
constexpr bool IsStrayControl(unsigned char C) {
    return C < 0x20 && C != '\t' && C != '\n' && C != '\r' && C != '\f' && C != '\v' && C != 0x1A;
}

} // namespace

bool LooksLikeText(std::span<const unsigned char> Bytes) {
    const std::size_t Length = std::min(Bytes.size(), TextJudgedLength);
    // A search judges every entry it reads: counted in blocks whose counts
    // fit a byte and without a branch per byte, so that the compiler turns
    // the loop into vector instructions.
    constexpr std::size_t Block = 255;
    std::size_t Controls = 0;
    for (std::size_t At = 0; At < Length; At += Block) {
        const std::size_t End = std::min(Length, At + Block);
        std::uint8_t Stray = 0, Nul = 0;
        for (std::size_t I = At; I < End; ++I) {
            const unsigned char C = Bytes[I];
            Stray = static_cast<std::uint8_t>(Stray + IsStrayControl(C));
            Nul = static_cast<std::uint8_t>(Nul | (C == 0));
        }
        if (Nul != 0)
            return false;
        Controls += Stray;
    }
    return Controls * 100 <= Length;
}

} // namespace olven
