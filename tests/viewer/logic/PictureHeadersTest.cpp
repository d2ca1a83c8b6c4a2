// What pictures' headers claim before anything is decoded, and the decode
// budget judged by the larger of a toolkit's reported size and those claims.
#include "PictureHeaders.h"
#include "PreviewContent.h"

#include "Format.h"
#include "HostileImages.h"
#include "Strings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace olven::viewer::logic {
namespace {

std::vector<unsigned char> Bytes(const std::string& Text) {
    return std::vector<unsigned char>(Text.begin(), Text.end());
}

TEST(PictureHeaders, TheLargestOfCanvasAndFramesInEachFormat) {
    const std::string Gif = test::CanvasGif(8191, 10);
    const struct {
        const char* Label;
        std::string Bytes;
        std::uint64_t Width, Height;
    } Cases[] = {
        {"GIF: the screen beside a small frame", Gif, 8191, 8191},
        {"GIF: a frame larger than its screen", test::CanvasGif(10, 300), 300, 300},
        {"PNG: an animation frame beside a small header", test::AnimatedPngFrame(40000), 40000, 40000},
        {"WebP: the canvas beside a small frame", test::AnimatedWebpCanvas(20000), 20000, 20000},
        {"ICO: a small entry whose PNG claims more", test::IconWithLargePng(30000), 30000, 30000},
        {"JPEG: no canvas beside its frame", test::ManyScanJpeg(64, 1), 0, 0},
        {"GIF cut in its screen: a side alone claims nothing", Gif.substr(0, 8), 0, 0},
        {"not a picture", "plain text", 0, 0},
        {"nothing", "", 0, 0},
    };
    for (const auto& C : Cases) {
        const TPictureSize Size = LargestClaimedPicture(Bytes(C.Bytes));
        EXPECT_EQ(Size.Width, C.Width) << C.Label;
        EXPECT_EQ(Size.Height, C.Height) << C.Label;
    }
}

// Any bytes behind a header are read within their bounds, and a claim of
// many frames costs no more than the bytes that hold them.
TEST(PictureHeaders, DamagedHeadersAreReadWithinTheirBytes) {
    std::mt19937 Random(5);
    for (const std::string& Sound : {test::CanvasGif(300, 20), test::AnimatedPngFrame(500),
                                     test::AnimatedWebpCanvas(600), test::IconWithLargePng(700)}) {
        for (int Round = 0; Round < 2000; ++Round) {
            std::string Damaged = Sound.substr(0, Random() % (Sound.size() + 1));
            for (int I = 0; I < 4 && !Damaged.empty(); ++I)
                Damaged[Random() % Damaged.size()] = static_cast<char>(Random());
            LargestClaimedPicture(Bytes(Damaged));
        }
    }
    // An icon directory of 65,535 entries in a file too short for them.
    EXPECT_EQ(LargestClaimedPicture(Bytes(std::string("\0\0\1\0\xFF\xFF", 6))).Pixels(), 0u);
}

TEST(PictureHeaders, TheBudgetJudgesTheLargerOfReportedAndClaimed) {
    // The reader says 10 x 10 (the GIF's frame); the screen it allocates is
    // 8191 x 8191, past the budget of 4096 x 8192.
    try {
        CheckDecodeBudget(10, 10, Bytes(test::CanvasGif(8191, 10)));
        ADD_FAILURE() << "not refused";
    } catch (const EPreviewRefused& Refused) {
        EXPECT_EQ(Refused.what(), Format(str::PreviewImageTooLarge, {FormatNumber(std::uint64_t{8191}),
                                                                     FormatNumber(std::uint64_t{8191})}));
    }
    EXPECT_NO_THROW(CheckDecodeBudget(10, 10, Bytes(test::CanvasGif(4096, 10))));
    EXPECT_NO_THROW(CheckDecodeBudget(4096, 8192, Bytes("")));
    EXPECT_THROW(CheckDecodeBudget(4096, 8193, Bytes("")), EPreviewRefused);
    EXPECT_THROW(CheckDecodeBudget(0, 0, Bytes("")), EPreviewRefused); // no size: nothing bounds it
    EXPECT_THROW(CheckDecodeBudget(1u << 31, 1u << 31, Bytes("")), EPreviewRefused);
    EXPECT_FALSE(FitsDecodeBudget({UINT64_MAX, UINT64_MAX}));
}

} // namespace
} // namespace olven::viewer::logic
