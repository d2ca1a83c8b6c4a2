// What the preview pane shows of an entry, without any window.
#include "PreviewContent.h"

#include "EntryHead.h"
#include "Format.h"
#include "Messages.h"
#include "OlvenPak.h"
#include "Strings.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace olven::viewer::logic {
namespace {

using olven::test::File;
using olven::test::Vol;

// Checks how the first bytes of an entry become a preview: text, hex lines, a picture, or a
// failure with its reason, and what note and zoom go with it. Some tests pass bytes made in memory
// straight to the deciding and formatting functions; others write a volume to the temporary
// directory and go through BuildPreviewContent, which reads the entry first. Their decoders decode
// nothing: they record the extension they are offered in Asked, so a test can tell whether
// decoding was tried as well as which kind came out.
std::vector<unsigned char> Bytes(const std::string& Text) {
    return std::vector<unsigned char>(Text.begin(), Text.end());
}

// Line ends, tabs, form feeds and the closing 1A do not count as controls: the first case has 6 of
// them in 17 bytes, far above one in a hundred, and is still text. Empty data is text too.
TEST(PreviewContent, TextIsWhatHasNoNulAndFewControls) {
    const struct {
        std::string Bytes;
        bool Text;
    } Cases[] = {
        {"plain\r\n\ttabbed\f\v\x1a", true},
        {std::string("a\0b", 3), false},
        // One control character in a hundred is still text, two are not.
        {std::string(99, 'a') + "\x01", true},
        {std::string(98, 'a') + "\x01\x02", false},
        {"", true},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(LooksLikeText(Bytes(Case.Bytes)), Case.Text) << Case.Bytes;
}

TEST(PreviewContent, HexLinesHoldAsManyBytesAsTheRoomTakes) {
    std::string Data;
    for (int I = 0; I < 18; ++I)
        Data.push_back(static_cast<char>(0x3E + I));
    // The 18 bytes run from 3E to 4F, so 12 a line leave 6 for the second, whose offset is 0C. A
    // wider gap follows the eighth byte, and a short line is padded to keep the character column
    // in place.
    EXPECT_EQ(HexView(Bytes(Data), 12), "00000000  3E 3F 40 41 42 43 44 45  46 47 48 49  >?@ABCDEFGHI\n"
                                        "0000000C  4A 4B 4C 4D 4E 4F                     JKLMNO\n");
    EXPECT_EQ(HexView(Bytes(Data.substr(0, 9)), 8), "00000000  3E 3F 40 41 42 43 44 45  >?@ABCDE\n"
                                                    "00000008  46                       F\n");
    // Every line is as long as HexLineLength says.
    for (int PerLine = HexLeastPerLine; PerLine <= HexMostPerLine; ++PerLine)
        EXPECT_EQ(HexView(Bytes(std::string(PerLine, 'a')), PerLine).size(),
                  static_cast<std::size_t>(HexLineLength(PerLine) + 1))
            << PerLine;
    // A full line of 16 takes 76 characters. Each byte less saves four, three in the hex column
    // and one in the character column, so 75 characters hold 15 bytes in 72. Room beyond 16 is
    // left unused, and 8 is the floor even where such a line does not fit.
    const struct {
        int Room; // characters
        int PerLine;
    } Cases[] = {{200, 16},
                 {HexLineLength(16), 16},
                 {HexLineLength(16) - 1, 15},
                 {HexLineLength(9), 9},
                 {HexLineLength(8), 8},
                 {10, 8}};
    for (const auto& Case : Cases)
        EXPECT_EQ(HexBytesPerLine([&](int Characters) { return Characters <= Case.Room; }), Case.PerLine)
            << Case.Room;
}

TEST(PreviewContent, HexViewLinesHaveOffsetsBytesAndAscii) {
    std::string Data;
    for (int I = 0; I < 18; ++I)
        Data.push_back(static_cast<char>(0x3E + I));
    EXPECT_EQ(HexView(Bytes(Data)),
              "00000000  3E 3F 40 41 42 43 44 45  46 47 48 49 4A 4B 4C 4D  >?@ABCDEFGHIJKLM\n"
              "00000010  4E 4F                                             NO\n");
    // The 100 bytes past the limit are dropped. Each full line is 77 characters: 8 of offset, 2
    // spaces, 48 for the bytes with their middle gap, 2 spaces, 16 characters and the line end.
    // The limit must be a multiple of 16 for this product to hold.
    EXPECT_EQ(HexView(std::vector<unsigned char>(PreviewHexLimit + 100, 0)).size(),
              std::size_t{PreviewHexLimit / 16} * 77);
    EXPECT_EQ(CutNote(10, 10), "");
    // Fixes the grouping to threes with a comma, so the expected numbers do not depend on the
    // machine's settings. The override outlives the call and has to be cleared again.
    SetNumberFormatOverride("3;0", ",");
    EXPECT_EQ(CutNote(65536, 70000), Format(str::PreviewCut, {"65,536", "70,000"}));
    ClearNumberFormatOverride();
}

TEST(PreviewContent, DamagedBytesAreNeverDecodedAndARefusalIsTheReason) {
    const TCodePage Latin;
    std::vector<std::string> Asked;
    bool Refuse = false;
    const TImageDecoder Decoder = [&](const std::vector<unsigned char>&, const std::string& Extension) {
        Asked.push_back(Extension);
        // Refuse is captured by reference, so setting it later changes this same decoder. Throwing
        // differs from returning false: false lets the bytes be shown another way, a refusal ends
        // the preview.
        if (Refuse)
            throw EPreviewRefused("too big");
        return true;
    };
    const std::vector<std::string> Formats{"png"};
    // Seven bytes, counting the literal's own closing NUL. The NULs keep them from passing as
    // text, so without a decoder only hex is left.
    const std::vector<unsigned char> Binary = Bytes(std::string("\x89PNG\0\x01", 7));
    // A damaged entry's bytes show as they are, its name notwithstanding.
    const TPreviewContent Damaged = DecidePreviewContent(Binary, 100, "a.PNG", Latin, true, Decoder, Formats);
    EXPECT_EQ(Damaged.Kind, TPreviewContent::pkHex);
    EXPECT_EQ(Damaged.Text, HexView(Binary));
    EXPECT_EQ(Damaged.Note, CutNote(Binary.size(), 100));
    EXPECT_TRUE(Asked.empty());
    // Damage rules out the decoder, not the text check: readable bytes under a picture's name
    // still show as text.
    EXPECT_EQ(DecidePreviewContent(Bytes("text"), 4, "a.png", Latin, true, Decoder, Formats).Kind,
              TPreviewContent::pkText);
    EXPECT_TRUE(Asked.empty());
    // Intact, it goes to the decoder; a refusal fails the preview with its reason.
    EXPECT_EQ(DecidePreviewContent(Binary, 7, "a.PNG", Latin, false, Decoder, Formats).Kind,
              TPreviewContent::pkImage);
    // The extension reaches the decoder without its dot and in lower case, though the name ends in
    // PNG.
    EXPECT_EQ(Asked, (std::vector<std::string>{"png"}));
    Refuse = true;
    const TPreviewContent Refused = DecidePreviewContent(Binary, 7, "a.png", Latin, false, Decoder, Formats);
    EXPECT_EQ(Refused.Kind, TPreviewContent::pkFailed);
    EXPECT_EQ(Refused.Text, Format(str::PreviewFailed, {ErrorBoxText("too big")}));
}

class PreviewVolume : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's own address in the name keeps fixtures that live at the same time in one
        // process from sharing a file.
        Path = (std::filesystem::temp_directory_path() /
                ("olven-preview-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pak"))
                   .string();
        // Preview takes an index into this order, so a new entry belongs at the end. The last
        // entry's data offset is 1,048,576, far beyond the few bytes this volume holds.
        Vol()
            .Add(File("notes.txt", "caf\xe9"))
            .Add(File("picture.BMP", "BM not really"))
            .Add(File("binary.dat", std::string("\x00\x01", 2)))
            .Add(File("outside.txt", "x").DataOffset(1 << 20))
            .WriteTo(Path);
        Volume.Open(Path);
    }
    void TearDown() override {
        // Closed before the removal, since Windows does not delete a file that is held open
        // without delete sharing.
        Volume.Close();
        std::filesystem::remove(Path);
    }
    TPreviewContent Preview(int Index) {
        return BuildPreviewContent(NativeFileSystem(), Path, Volume.Root().Items(Index)->Data,
                                   Volume.CodePage, Decoder, {"bmp", "png"});
    }

    std::string Path;
    TOlvenPakVolume Volume;
    std::vector<std::string> Asked;
    // What the decoder answers. A test may change it between previews, because the lambda below
    // reads it through this at each call.
    bool Decodes = true;
    TImageDecoder Decoder = [this](const std::vector<unsigned char>&, const std::string& Extension) {
        Asked.push_back(Extension);
        return Decodes;
    };
};

TEST_F(PreviewVolume, KindsFollowTheNameAndTheBytes) {
    const TPreviewContent Text = Preview(0);
    EXPECT_EQ(Text.Kind, TPreviewContent::pkText);
    // The stored byte E9 is é in the volume's code page and comes out as its two UTF-8 bytes.
    EXPECT_EQ(Text.Text, "caf\xc3\xa9");
    // Text is never offered to the decoder unless its name says picture.
    EXPECT_TRUE(Asked.empty());
    EXPECT_EQ(Preview(1).Kind, TPreviewContent::pkImage);
    EXPECT_EQ(Asked, (std::vector<std::string>{"bmp"}));
    // Binary bytes are tried as a picture of no named format first.
    EXPECT_EQ(Preview(2).Kind, TPreviewContent::pkImage);
    EXPECT_EQ(Asked.back(), "");
    // With the decoder declining, the bytes alone decide: the NUL in binary.dat leads to hex,
    // while picture.BMP holds only readable characters.
    Decodes = false;
    const TPreviewContent Hex = Preview(2);
    EXPECT_EQ(Hex.Kind, TPreviewContent::pkHex);
    EXPECT_EQ(Hex.Text, HexView(Bytes(std::string("\x00\x01", 2))));
    // A picture that does not decode but reads as text is shown as text.
    EXPECT_EQ(Preview(1).Kind, TPreviewContent::pkText);
    // Stored bytes outside the volume file: the reason, not a preview.
    const TPreviewContent Failed = Preview(3);
    EXPECT_EQ(Failed.Kind, TPreviewContent::pkFailed);
    // A test for the beginning only: formatting with an empty reason leaves the fixed words. It
    // works as long as the reason stands at the end of the message.
    EXPECT_EQ(Failed.Text.rfind(Format(str::PreviewFailed, {""}), 0), 0u) << Failed.Text;
}

TEST(PreviewContent, ADamagedEntryShowsOnlyTheEnginesBytesUnderItsText) {
    const std::string Text = olven::test::NumberedLines(100000);
    std::size_t First = 0;
    const std::string TwoBlocks = olven::test::DeflateDamagedAfterFirstBlock(Text, First);
    const std::string Short = Text.substr(0, 1600);
    std::string BadCheck = olven::test::Deflate(Short);
    // One changed bit in the last byte leaves all before it intact, so the damage is met only at
    // the very end of the stream.
    BadCheck.back() ^= 1;
    const std::string Path = (std::filesystem::temp_directory_path() / "olven-preview-damaged.pak").string();
    // Stored replaces the bytes in the volume, while the text given to File still sets the size
    // the entry claims. So longer.txt claims 1600 bytes, but its stream unpacks to 1608.
    Vol()
        .Add(File("twoblocks.txt", Text).Stored(TwoBlocks).Compression(2))
        .Add(File("twoblocks.bmp", Text).Stored(TwoBlocks).Compression(2))
        .Add(File("longer.txt", Short).Stored(olven::test::Deflate(Short + "and more")).Compression(2))
        .Add(File("badcheck.txt", Short).Stored(BadCheck).Compression(2))
        .Add(File("sound.txt", Short).Compressed())
        .WriteTo(Path);
    TOlvenPakVolume Volume;
    Volume.Open(Path);
    std::vector<std::string> Asked;
    const TImageDecoder Decoder = [&](const std::vector<unsigned char>&, const std::string& Extension) {
        Asked.push_back(Extension);
        return true;
    };
    // Matched to the entries by index, so both lists must keep the same order and length.
    const struct {
        TPreviewContent::TKind Kind;
        const char* Problem; // the engine's text; empty: intact
        std::size_t Shown;   // bytes of Text shown from its start
    } Cases[] = {
        {TPreviewContent::pkText, "data error", First},
        {TPreviewContent::pkText, "data error", First}, // named a picture, never decoded
        {TPreviewContent::pkText, "Stream holds more than 1600 bytes", 1600},
        {TPreviewContent::pkFailed, "data error", 0}, // found in the piece that ends the data
        {TPreviewContent::pkText, "", 1600},
    };
    for (std::int32_t I = 0; I < Volume.Root().Count(); ++I) {
        SCOPED_TRACE(Volume.Root().Items(I)->Data.Name);
        const auto& C = Cases[I];
        const TPreviewContent P = BuildPreviewContent(NativeFileSystem(), Path, Volume.Root().Items(I)->Data,
                                                      Volume.CodePage, Decoder, {"bmp"});
        EXPECT_EQ(P.Kind, C.Kind);
        const std::string Problem = *C.Problem == '\0' ? std::string() : ErrorBoxText(C.Problem);
        // With nothing to show, the reason becomes the text itself and Damage stays empty, so it
        // is not told twice.
        if (C.Kind == TPreviewContent::pkFailed) {
            EXPECT_EQ(P.Text, Format(str::PreviewFailed, {Problem}));
            EXPECT_EQ(P.Damage, "");
            continue;
        }
        EXPECT_EQ(P.Damage, Problem.empty() ? std::string() : "Damaged entry: " + Problem);
        // Exactly what the engine produced: whole pieces before the damage.
        const TEntryHead Engine =
            ReadEntryHeadChecked(NativeFileSystem(), Path, Volume.Root().Items(I)->Data, PreviewReadLimit);
        EXPECT_EQ(P.Text, std::string(Engine.Bytes.begin(), Engine.Bytes.end()));
        EXPECT_FALSE(P.Text.empty());
        // For the first two entries Shown is only an upper bound, as the engine gives out whole
        // pieces and may stop short of it. Where it is 1600 the size must match exactly.
        EXPECT_LE(P.Text.size(), C.Shown);
        EXPECT_EQ(P.Text, Text.substr(0, P.Text.size()));
        if (Problem.empty() || C.Shown == 1600) {
            EXPECT_EQ(P.Text.size(), C.Shown);
        }
    }
    // This covers twoblocks.bmp, whose extension is in the list of formats: its damage alone kept
    // it from the decoder.
    EXPECT_TRUE(Asked.empty());
    Volume.Close();
    std::filesystem::remove(Path);
}

// The parts keep a fixed order, damage, picture, cut, each on its own line; an empty part leaves
// no blank line.
TEST(PreviewContent, TheNoteHoldsTheDamageThePictureAndTheCut) {
    TPreviewContent P;
    EXPECT_EQ(PreviewNoteText(P), "");
    EXPECT_EQ(PreviewNoteText(P, "2 x 1 pixels, 100 %"), "2 x 1 pixels, 100 %");
    P.Note = "cut";
    P.Damage = "Damaged entry: data error.";
    EXPECT_EQ(PreviewNoteText(P), "Damaged entry: data error.\ncut");
    EXPECT_EQ(PreviewNoteText(P, "picture"), "Damaged entry: data error.\npicture\ncut");
    SetNumberFormatOverride("3;0", ",");
    // 333 of 2000 is 16.65 %, rounded to 17. In the next case 1 of 40000 would round to 0 and is
    // raised to 1.
    EXPECT_EQ(PictureZoomText(2000, 500, 333), "2,000 x 500 pixels, 17 %");
    EXPECT_EQ(PictureZoomText(40000, 10, 1), "40,000 x 10 pixels, 1 %"); // never below 1 %
}

// One Zoom goes through all the rows, so a refused step must leave the percentage of the row
// before. Steps are counted from the zoom on screen, not from the stored one: the second row
// starts with 50 stored but 37 shown, and goes down to 33. For the 10000 x 10000 picture, 50 %
// would make 5000 x 5000 pixels and is refused, while 25 % makes 2500 x 2500 and is taken.
TEST(PreviewContent, TheZoomGoesByItsStepsFromWhatIsShown) {
    TPictureZoom Zoom;
    EXPECT_EQ(Zoom.Percent(), 0); // fitted
    const struct {
        bool Up;
        int Shown;
        int Width, Height;
        bool Taken;
        int Percent;
    } Steps[] = {
        {true, 37, 2000, 500, true, 50},  // from a fitted 37 %, the next step up
        {false, 37, 2000, 500, true, 33}, // and down
        {true, 100, 40, 20, true, 150},   // a small picture fitted at 100 %
        {true, 800, 40, 20, false, 150},  // no step above the last
        {false, 10, 40, 20, false, 150},  // nor below the first
        {false, 150, 40, 20, true, 100},
        {true, 33, 10000, 10000, false, 100}, // 50 % would be 25 million pixels
        {false, 33, 10000, 10000, true, 25},
    };
    for (const auto& S : Steps) {
        EXPECT_EQ(Zoom.Step(S.Up, S.Shown, S.Width, S.Height), S.Taken) << S.Shown;
        EXPECT_EQ(Zoom.Percent(), S.Percent) << S.Shown;
    }
    // Fitting is stored as 0, not as a percentage, because the size then follows from the room
    // there is.
    Zoom.Fit();
    EXPECT_EQ(Zoom.Percent(), 0);
    Zoom.Actual();
    EXPECT_EQ(Zoom.Percent(), 100);
    EXPECT_EQ(TPictureZoom::Zoomed(2000, 500, 33), std::make_pair(660, 165));
    EXPECT_EQ(TPictureZoom::Zoomed(3, 1, 10), std::make_pair(1, 1)); // at least a pixel
    // The way back from a shown width to its percentage: 660 of 2000 is 33, matching the Zoomed
    // case above.
    EXPECT_EQ(ShownZoom(2000, 660), 33);
    ClearNumberFormatOverride();
}

} // namespace
} // namespace olven::viewer::logic
