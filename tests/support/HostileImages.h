// Pictures made to hurt a previewer, written byte by byte here so that no
// sample file is needed: what their headers claim is exactly what the tests
// say, and their content only as valid as the case needs.
#pragma once

#include <cstdint>
#include <string>

namespace olven::test {

// A progressive grayscale JPEG of Side x Side pixels whose every scan is
// cheap to store and dear to decode: one DC scan, then Scans AC scans of
// the whole band over the same coefficients (a decoder takes them as
// refinements and walks every block for each), each held in a few bytes of
// end-of-band runs. Side must be a multiple of 8 (the blocks, Side / 8
// squared, must divide into runs of at most 32,767).
std::string ManyScanJpeg(std::uint32_t Side, std::uint32_t Scans);

// A GIF whose logical screen is Screen x Screen, holding one image of
// Frame x Frame pixels at its top left corner.
std::string CanvasGif(std::uint16_t Screen, std::uint16_t Frame);

// The headers of the other formats with a canvas beside their frames, each
// claiming Side x Side in one place only and 16 x 16 everywhere else. Their
// picture data is not valid: a reader that recognizes the format must turn
// them down before it decodes anything.
std::string AnimatedPngFrame(std::uint32_t Side);   // an animation frame, the header 16 x 16
std::string AnimatedWebpCanvas(std::uint32_t Side); // the canvas, its one frame 16 x 16
std::string IconWithLargePng(std::uint32_t Side);   // a 16 x 16 entry whose PNG claims Side

} // namespace olven::test
