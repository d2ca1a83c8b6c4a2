// What the headers of a picture claim before any decoder sees it, for the
// formats that hold a canvas beside their frames: GIF (the logical screen
// and each image), PNG with animation frames, WebP (the canvas of an
// extended file, each animation frame and each frame's own header), and
// ICO and CUR (each directory entry and the picture it points to). A decoder
// of these allocates the canvas, or a frame, whichever the file makes
// larger, while the size a toolkit's reader reports is often only one of
// them. Only reads the bytes; never decodes.
#pragma once

#include <cstdint>
#include <vector>

namespace olven::viewer::logic {

struct TPictureSize {
    std::uint64_t Width = 0;
    std::uint64_t Height = 0;
    // Saturates: a header's sides multiply past 64 bits.
    std::uint64_t Pixels() const {
        return Width != 0 && Height > UINT64_MAX / Width ? UINT64_MAX : Width * Height;
    }
};

// Of the canvas and every frame that Bytes claim, the one of the most
// pixels (a frame with its offset on the canvas); 0 x 0 for bytes of none
// of these formats. Work and memory are bounded by the bytes, however many
// frames they claim.
TPictureSize LargestClaimedPicture(const std::vector<unsigned char>& Bytes);

} // namespace olven::viewer::logic
