#include "FileText.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    const unsigned char* const Data = Bytes.data();
    std::size_t Controls = 0, At = 0;
#if defined(__SSE2__)
    // A search judges every entry that holds a match: sixteen bytes at a
    // time, counted in blocks of 255 steps so that each lane's count fits
    // its byte.
    const __m128i Below = _mm_set1_epi8(0x1F), Nine = _mm_set1_epi8(9), Four = _mm_set1_epi8(4),
                  Eof = _mm_set1_epi8(0x1A), Zero = _mm_setzero_si128();
    while (Length - At >= 16) {
        const std::size_t Steps = std::min<std::size_t>(255, (Length - At) / 16);
        __m128i Counts = Zero, Least = _mm_set1_epi8(-1);
        for (std::size_t I = 0; I < Steps; ++I, At += 16) {
            const __m128i C = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + At));
            const __m128i Control = _mm_cmpeq_epi8(_mm_min_epu8(C, Below), C);
            const __m128i FromTab = _mm_sub_epi8(C, Nine);
            const __m128i Allowed =
                _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(FromTab, Four), FromTab), _mm_cmpeq_epi8(C, Eof));
            Counts = _mm_sub_epi8(Counts, _mm_andnot_si128(Allowed, Control));
            Least = _mm_min_epu8(Least, C);
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(Least, Zero)) != 0)
            return false;
        const __m128i Sums = _mm_sad_epu8(Counts, Zero);
        Controls += static_cast<std::size_t>(_mm_cvtsi128_si32(Sums)) +
                    static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(Sums, 8)));
    }
#endif
    for (; At < Length; ++At) {
        if (Data[At] == 0)
            return false;
        Controls += IsStrayControl(Data[At]);
    }
    return Controls * 100 <= Length;
}

} // namespace olven
