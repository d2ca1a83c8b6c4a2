#include "FileText.h"

#include <algorithm>

namespace olven {

bool LooksLikeText(std::span<const unsigned char> Bytes) {
    const std::size_t Length = std::min(Bytes.size(), TextJudgedLength);
    std::size_t Controls = 0;
    for (std::size_t I = 0; I < Length; ++I) {
        const unsigned char C = Bytes[I];
        if (C == 0)
            return false;
        if (C < 0x20 && C != '\t' && C != '\n' && C != '\r' && C != '\f' && C != '\v' && C != 0x1A)
            ++Controls;
    }
    return Controls * 100 <= Length;
}

} // namespace olven
