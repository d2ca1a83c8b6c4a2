// Whether a file's bytes read as text: what the preview shows as text and
// what a search of the contents shows as lines rather than a count.
#pragma once

#include <cstddef>
#include <span>

namespace olven {

// How much of a file the judgement looks at: its first bytes.
inline constexpr std::size_t TextJudgedLength = std::size_t{1} << 20;

// Text has no NUL byte and few control characters besides the line and page
// breaks and tabs, within the first TextJudgedLength bytes.
bool LooksLikeText(std::span<const unsigned char> Bytes);

} // namespace olven
