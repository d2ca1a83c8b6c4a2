// What the preview pane shows of a file entry, without a toolkit: its first
// bytes read (and inflated) from the volume through the entry check, judged
// as text, as a picture the face's image decoder takes, or else as a hex
// view; a damaged entry shows only what the engine produced before the
// damage, under the engine's text for it. Runs on any thread.
#pragma once

#include "CodePage.h"
#include "FileText.h"
#include "OlvenPak.h"
#include "PictureHeaders.h"
#include "Platform.h"
#include "PreviewSound.h"
#include "PreviewWatch.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace olven::viewer::logic {

inline constexpr std::uint32_t PreviewReadLimit = 16u << 20;
// What the hex view and the text view show at most.
inline constexpr std::uint32_t PreviewHexLimit = 64u << 10;
inline constexpr std::uint32_t PreviewTextLimit = 1u << 20;

struct TPreviewContent {
    enum TKind { pkNone, pkText, pkImage, pkHex, pkFailed, pkSound };
    TKind Kind = pkNone;
    // The text (UTF-8), the hex view or the failure.
    std::string Text;
    // How much of the entry is shown, when not all of it.
    std::string Note;
    // "Damaged entry: ..." with the engine's text, for an entry that did not
    // read intact; empty for a sound one.
    std::string Damage;
    // Of a hex view: its bytes, for a face that lays them out anew
    // (HexView with fewer bytes a line).
    std::vector<unsigned char> HexBytes;
    // A sound: what its header says, and the bytes its player is handed.
    TSoundInfo Sound;
    std::vector<unsigned char> SoundBytes;
    // Where a match asked for lies (MarkPreview): its byte and, in a text,
    // the line that holds it (-1 for none; MarkedLine gives the line of the
    // view); the note that names where it is, or says why it is not shown.
    std::int64_t MarkByte = -1;
    std::int64_t MarkLine = -1; // of a text
    std::string MarkNote;
};

// Whether Entry has a preview: a file entry has; a directory, a deletion
// marker or no entry leaves the pane empty.
inline bool HasPreview(const TOlvenPakEntry* Entry) {
    return Entry != nullptr && !Entry->IsDirectory() && !Entry->IsDeleted();
}

using olven::LooksLikeText;
// Offset, PerLine bytes (16 by default) in hexadecimal and as ASCII, a line
// each, of the first PreviewHexLimit bytes; a gap after the eighth when
// there are more.
inline constexpr int HexMostPerLine = 16;
inline constexpr int HexLeastPerLine = 8;
std::string HexView(const std::vector<unsigned char>& Bytes, int PerLine = HexMostPerLine);
// The characters of one line of the hex view of PerLine bytes, its text
// column included.
int HexLineLength(int PerLine);
// The most bytes a line (from HexMostPerLine down to HexLeastPerLine) whose
// line of characters Fits the pane; HexLeastPerLine when none does.
int HexBytesPerLine(const std::function<bool(int Characters)>& Fits);
// "The first N of M bytes" when Shown is less than Size, else empty.
std::string CutNote(std::size_t Shown, std::uint32_t Size);

// Asked with the entry's bytes and the lower-case extension of its name:
// true when the face could make a picture of them (it keeps the picture).
using TImageDecoder =
    std::function<bool(const std::vector<unsigned char>& Bytes, const std::string& Extension)>;

// Thrown by a decoder that knows the picture but will not decode it (one
// too large for memory): the preview fails with What as its reason.
class EPreviewRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The memory a picture's full decode may take: its pixels at 4 bytes and as
// much again for a decoder's own buffers (a progressive JPEG keeps the whole
// image's coefficients), judged by the sizes its headers claim.
inline constexpr std::uint64_t PreviewDecodeBudget = std::uint64_t{256} << 20;
inline constexpr std::uint64_t PreviewDecodeBytesPerPixel = 8;
// Whether a picture of Size may be decoded; false for no size at all.
bool FitsDecodeBudget(const TPictureSize& Size);
// Called by a face's decoder once its toolkit knows the picture of Bytes and
// reports it as Width x Height, before anything is decoded: throws
// EPreviewRefused ("an image of W x H pixels is too large to show") unless
// the larger of that and of what the headers claim (a canvas beside its
// frames) fits the decode budget.
void CheckDecodeBudget(std::uint64_t Width, std::uint64_t Height, const std::vector<unsigned char>& Bytes);

// What the first bytes of a file entry show: Bytes were read from an entry
// of Size bytes whose decoded name is Name. A sound (SoundOf) is one to
// play; a picture is tried when the name says so or the bytes are not text;
// neither for a Damaged entry, whose bytes are shown as they are.
TPreviewContent DecidePreviewContent(const std::vector<unsigned char>& Bytes, std::uint32_t Size,
                                     const std::string& Name, const TCodePage& CodePage, bool Damaged,
                                     const TImageDecoder& DecodeImage,
                                     const std::vector<std::string>& ImageExtensions);

// Reads up to PreviewReadLimit bytes of the entry, checked as the integrity
// check reads them, and decides what they show, with the byte Mark (none
// when negative) marked; an image is tried when its
// name says so or the bytes are not text, never for a damaged entry. One
// whose damage comes before any byte fails with the engine's text. With a
// Watch (the face's decoder polls the same one), a decode stopped by its
// processor budget fails with "the image takes too long to decode".
TPreviewContent BuildPreviewContent(TFileSystem& FileSystem, const std::string& VolumeFileName,
                                    const TOlvenPakEntryData& Data, const TCodePage& CodePage,
                                    const TImageDecoder& DecodeImage,
                                    const std::vector<std::string>& ImageExtensions,
                                    const TPreviewWatch* Watch = nullptr, std::int64_t Mark = -1);

// Marks the byte Mark of the entry in a text or hex preview made of Bytes:
// the line that holds it with a note naming it, or the note that it lies
// beyond what is shown.
void MarkPreview(TPreviewContent& Content, const std::vector<unsigned char>& Bytes, std::uint64_t Mark);
// The line of the view that shows the marked byte: the text's line, or the
// hex view's line of HexPerLine bytes that holds it; -1 for none.
std::int64_t MarkedLine(const TPreviewContent& Content, int HexPerLine);

// The lines above a preview, one a line: the damage, then what the face
// says of its picture (PictureLine, none when empty), then how much of the
// entry is shown, then where a match asked for is.
std::string PreviewNoteText(const TPreviewContent& Content, const std::string& PictureLine = {});
// A picture of Width x Height pixels shown ShownWidth pixels wide: its size
// and zoom (at least 1 %).
std::string PictureZoomText(int Width, int Height, int ShownWidth);
// The zoom ShownWidth gives a picture Width pixels wide, in per cent.
int ShownZoom(int Width, int ShownWidth);

// The zoom of the preview's picture: fitted to the pane (as every picture
// starts), or one of the steps the user went to (Ctrl++ and Ctrl+-, the
// wheel with Ctrl), 100 % (a double click), fitted again (Ctrl+0).
inline constexpr int PictureZoomSteps[] = {10, 25, 33, 50, 67, 100, 150, 200, 300, 400, 800};
// The most pixels a zoomed picture takes: a step past it is not taken.
inline constexpr std::int64_t PictureZoomMostPixels = std::int64_t{16} << 20;
class TPictureZoom {
public:
    // 0 when fitted.
    int Percent() const { return FPercent; }
    void Fit() { FPercent = 0; }
    void Actual() { FPercent = 100; }
    // The next step above (Up) or below the zoom Shown now (per cent) of a
    // picture of Width x Height; false when there is none to go to.
    bool Step(bool Up, int Shown, int Width, int Height);
    // The size a picture of Width x Height is shown at, zoomed (not when
    // fitted: the face fits it to its pane).
    static std::pair<int, int> Zoomed(int Width, int Height, int Percent);

private:
    int FPercent = 0;
};

} // namespace olven::viewer::logic
