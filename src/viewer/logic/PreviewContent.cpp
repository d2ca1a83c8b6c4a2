/*
 * Turns the first bytes of a volume's entry into something a preview pane can show: a sound, a
 * picture, text or a hex dump, or a failure message. BuildPreviewContent reads those bytes, lets
 * DecidePreviewContent choose the kind, then adds damage and mark notes using the same bytes. A
 * picture decoder is passed in as a callback, and the EPreviewRefused that CheckDecodeBudget
 * throws is turned into a failed preview when it leaves that callback. The remaining functions
 * work out hex widths, the line of a mark, the joined note and zoom steps from finished values,
 * and read no files.
 */
#include "PreviewContent.h"

#include "EntryHead.h"
#include "Format.h"
#include "Messages.h"
#include "Strings.h"

#include <algorithm>
#include <cctype>

namespace olven::viewer::logic {

// Must match the layout HexView writes, without its line break: 16 bytes take 8 + 2 + 48 + 1 + 1 +
// 16 = 76 characters, and 8 bytes take 43, having no gap.
int HexLineLength(int PerLine) {
    // Offset, the bytes (a gap after the eighth), their text.
    return 8 + 2 + 3 * PerLine + (PerLine > 8 ? 1 : 0) + 1 + PerLine;
}

// Tries the widest line first, so the first fit is the best one. HexLeastPerLine is returned
// without asking Fits, so a pane too narrow for it still gets that width.
int HexBytesPerLine(const std::function<bool(int Characters)>& Fits) {
    for (int PerLine = HexMostPerLine; PerLine > HexLeastPerLine; --PerLine)
        if (Fits(HexLineLength(PerLine)))
            return PerLine;
    return HexLeastPerLine;
}

std::string HexView(const std::vector<unsigned char>& Bytes, int PerLine) {
    static const char Digits[] = "0123456789ABCDEF";
    // The lower bound of 1 matters: a step of 0 would divide by zero below and never advance the
    // loop.
    const std::size_t Step = static_cast<std::size_t>(std::clamp(PerLine, 1, HexMostPerLine));
    const std::size_t Length = std::min<std::size_t>(Bytes.size(), PreviewHexLimit);
    std::string Out;
    Out.reserve((Length / Step + 1) * static_cast<std::size_t>(HexLineLength(static_cast<int>(Step)) + 1));
    for (std::size_t Line = 0; Line < Length; Line += Step) {
        // Eight hex digits, highest first: the line at offset 16 begins 00000010.
        for (int Shift = 28; Shift >= 0; Shift -= 4)
            Out += Digits[(Line >> Shift) & 0xF];
        Out += "  ";
        std::string Ascii;
        // Runs to the full step even past the last byte, so that padding and gap keep the text
        // column of a short last line aligned.
        for (std::size_t I = Line; I < Line + Step; ++I) {
            if (I == Line + 8 && Step > 8)
                Out += ' ';
            if (I < Length) {
                Out += Digits[Bytes[I] >> 4];
                Out += Digits[Bytes[I] & 0xF];
                Out += ' ';
                Ascii += Bytes[I] >= 0x20 && Bytes[I] < 0x7F ? static_cast<char>(Bytes[I]) : '.';
            } else {
                Out += "   ";
            }
        }
        Out += ' ';
        Out += Ascii;
        Out += '\n';
    }
    return Out;
}

bool FitsDecodeBudget(const TPictureSize& Size) {
    // No size from the header: nothing is known to bound the decode.
    if (Size.Width == 0 || Size.Height == 0)
        return false;
    // The budget in pixels. Dividing it by the width avoids a product that could overflow: with
    // room for 100 pixels and a width of 30, heights up to 3 pass.
    const std::uint64_t Most = PreviewDecodeBudget / PreviewDecodeBytesPerPixel;
    return Size.Width <= Most && Size.Height <= Most / Size.Width;
}

// Judges the larger of the size the caller was given and the size the bytes themselves claim, so a
// small reported size cannot hide a large canvas or frame. If neither gives a size, the picture is
// refused.
void CheckDecodeBudget(std::uint64_t Width, std::uint64_t Height, const std::vector<unsigned char>& Bytes) {
    TPictureSize Judged{Width, Height};
    if (const TPictureSize Claimed = LargestClaimedPicture(Bytes); Claimed.Pixels() > Judged.Pixels())
        Judged = Claimed;
    if (!FitsDecodeBudget(Judged))
        throw EPreviewRefused(
            Format(str::PreviewImageTooLarge, {FormatNumber(Judged.Width), FormatNumber(Judged.Height)}));
}

std::string CutNote(std::size_t Shown, std::uint32_t Size) {
    if (Shown >= Size)
        return {};
    return Format(str::PreviewCut, {FormatNumber(std::uint64_t{Shown}), FormatNumber(std::uint64_t{Size})});
}

// The order of the tests decides the kind: sound, picture, text, then hex, which takes whatever is
// left. Damaged bytes skip sound and picture and are shown only as text or hex.
TPreviewContent DecidePreviewContent(const std::vector<unsigned char>& Bytes, std::uint32_t Size,
                                     const std::string& Name, const TCodePage& CodePage, bool Damaged,
                                     const TImageDecoder& DecodeImage,
                                     const std::vector<std::string>& ImageExtensions) {
    TPreviewContent P;
    std::string Extension;
    // "Photo.JPG" gives "jpg". The comparison below is exact, so ImageExtensions must hold
    // lower-case names without the dot.
    if (const std::size_t Dot = Name.rfind('.'); Dot != std::string::npos) {
        Extension = Name.substr(Dot + 1);
        std::transform(Extension.begin(), Extension.end(), Extension.begin(),
                       [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    }
    const bool Named =
        std::find(ImageExtensions.begin(), ImageExtensions.end(), Extension) != ImageExtensions.end();
    if (!Damaged) {
        P.Sound = SoundOf(Bytes, Size);
        if (P.Sound.Format != TSoundInfo::sfNone) {
            P.Kind = TPreviewContent::pkSound;
            P.SoundBytes = PlayableSound(Bytes, P.Sound);
            P.Note = CutNote(Bytes.size(), Size);
            return P;
        }
    }
    const bool Text = LooksLikeText(Bytes);
    // A listed extension gets even text-like bytes tried as a picture; without one, only bytes
    // that don't look like text are tried, with an empty format hint. A decoder that returns false
    // lets the entry fall through to text or hex.
    if (!Damaged && (Named || !Text) && DecodeImage) {
        bool Decoded = false;
        try {
            // A refusal ends here as a failure instead of falling back to hex. Other exceptions
            // pass on to the caller.
            Decoded = DecodeImage(Bytes, Named ? Extension : std::string());
        } catch (const EPreviewRefused& Refused) {
            P.Kind = TPreviewContent::pkFailed;
            P.Text = Format(str::PreviewFailed, {ErrorBoxText(Refused.what())});
            return P;
        }
        if (Decoded) {
            P.Kind = TPreviewContent::pkImage;
            P.Note = CutNote(Bytes.size(), Size);
            return P;
        }
    }
    if (Text) {
        const std::size_t Length = std::min<std::size_t>(Bytes.size(), PreviewTextLimit);
        P.Kind = TPreviewContent::pkText;
        P.Text = CodePage.Decode(std::string_view(reinterpret_cast<const char*>(Bytes.data()), Length));
        P.Note = CutNote(Length, Size);
        return P;
    }
    P.Kind = TPreviewContent::pkHex;
    P.Text = HexView(Bytes);
    // The same prefix that HexView has just rendered, kept as raw bytes.
    P.HexBytes.assign(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                         Bytes.size(), PreviewHexLimit)));
    P.Note = CutNote(std::min<std::size_t>(Bytes.size(), PreviewHexLimit), Size);
    return P;
}

TPreviewContent BuildPreviewContent(TFileSystem& FileSystem, const std::string& VolumeFileName,
                                    const TOlvenPakEntryData& Data, const TCodePage& CodePage,
                                    const TImageDecoder& DecodeImage,
                                    const std::vector<std::string>& ImageExtensions,
                                    const TPreviewWatch* Watch, std::int64_t Mark) {
    const auto Failed = [](const std::string& Reason) {
        TPreviewContent P;
        P.Kind = TPreviewContent::pkFailed;
        P.Text = Format(str::PreviewFailed, {ErrorBoxText(Reason)});
        return P;
    };
    TEntryHead Head;
    try {
        Head = ReadEntryHeadChecked(FileSystem, VolumeFileName, Data, PreviewReadLimit);
    } catch (const EExtractError& Error) {
        return Failed(Error.what());
    }
    const bool Damaged = !Head.Problem.empty();
    // Nothing came before the damage: there is nothing to show.
    if (Damaged && Head.Bytes.empty())
        return Failed(Head.Problem);
    // Data.Size is the size of the whole entry, while Head.Bytes holds at most its head; the
    // difference is what the cut note reports.
    TPreviewContent P = DecidePreviewContent(Head.Bytes, Data.Size, CodePage.Decode(Data.Name), CodePage,
                                             Damaged, DecodeImage, ImageExtensions);
    // Whatever the decoder made of it when its budget ran out.
    if (Watch != nullptr && Watch->OverBudget())
        return Failed(str::PreviewTooSlow);
    if (Damaged)
        P.Damage = Format(str::PreviewDamaged, {ErrorBoxText(Head.Problem)});
    // A negative Mark means that no byte is to be marked.
    if (Mark >= 0)
        MarkPreview(P, Head.Bytes, static_cast<std::uint64_t>(Mark));
    return P;
}

// Mark is an offset into the entry's raw bytes, not into the decoded text. The limits must equal
// those DecidePreviewContent cuts at, or a mark could point past what is shown.
void MarkPreview(TPreviewContent& Content, const std::vector<unsigned char>& Bytes, std::uint64_t Mark) {
    std::size_t Shown = 0;
    if (Content.Kind == TPreviewContent::pkText)
        Shown = std::min<std::size_t>(Bytes.size(), PreviewTextLimit);
    else if (Content.Kind == TPreviewContent::pkHex)
        Shown = std::min<std::size_t>(Bytes.size(), PreviewHexLimit);
    else
        return;
    if (Mark >= Shown) {
        Content.MarkNote = Format(str::PreviewMarkBeyond, {FormatNumber(Mark)});
        return;
    }
    Content.MarkByte = static_cast<std::int64_t>(Mark);
    // Said as well: a face's selection may not show while the pane has no
    // focus. A hex view's lines depend on the pane's width; its offsets
    // do not.
    if (Content.Kind == TPreviewContent::pkHex) {
        Content.MarkNote = Format(str::PreviewMarkByte, {FormatNumber(Mark)});
        return;
    }
    // The text keeps the entry's line breaks as they are.
    Content.MarkLine = std::count(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Mark), '\n');
    Content.MarkNote = Format(str::PreviewMarkLine, {FormatNumber(Content.MarkLine + 1)});
}

std::int64_t MarkedLine(const TPreviewContent& Content, int HexPerLine) {
    if (Content.MarkByte < 0)
        return -1;
    if (Content.Kind == TPreviewContent::pkHex)
        return Content.MarkByte / std::clamp(HexPerLine, 1, HexMostPerLine);
    return Content.MarkLine;
}

std::string PreviewNoteText(const TPreviewContent& Content, const std::string& PictureLine) {
    std::string Text;
    for (const std::string* Line : {&Content.Damage, &PictureLine, &Content.Note, &Content.MarkNote}) {
        if (Line->empty())
            continue;
        if (!Text.empty())
            Text += '\n';
        Text += *Line;
    }
    return Text;
}

// Percentage rounded to the nearest, at least 1: a width of 3 shown as 2 gives (200 + 1) / 3 = 67.
// An unknown width counts as 100.
int ShownZoom(int Width, int ShownWidth) {
    const int Zoom =
        Width > 0 ? static_cast<int>((100 * static_cast<std::int64_t>(ShownWidth) + Width / 2) / Width) : 100;
    return std::max(Zoom, 1);
}

std::string PictureZoomText(int Width, int Height, int ShownWidth) {
    return Format(str::PreviewImageZoom, {FormatNumber(std::int64_t{Width}),
                                          FormatNumber(std::int64_t{Height}), ShownZoom(Width, ShownWidth)});
}

// Rounds each side to the nearest pixel but never below 1: 50 at 33 percent gives 17, and 1 at 10
// percent stays 1.
std::pair<int, int> TPictureZoom::Zoomed(int Width, int Height, int Percent) {
    const auto Scale = [&](int Side) {
        return static_cast<int>(std::max<std::int64_t>(1, (std::int64_t{Side} * Percent + 50) / 100));
    };
    return {Scale(Width), Scale(Height)};
}

bool TPictureZoom::Step(bool Up, int Shown, int Width, int Height) {
    int Next = 0;
    // Relies on PictureZoomSteps ascending: going up keeps the first step above Shown, going down
    // the last one below it. With steps 50, 100 and 200, a picture shown at 75 goes to 100 or 50.
    for (int Percent : PictureZoomSteps)
        if (Up ? Percent > Shown && Next == 0 : Percent < Shown)
            Next = Percent;
    if (Next == 0)
        return false;
    const auto [ZoomedWidth, ZoomedHeight] = Zoomed(Width, Height, Next);
    // Multiplied in 64 bits, as two int sides can overflow an int. On either refusal FPercent
    // keeps its old value.
    if (std::int64_t{ZoomedWidth} * ZoomedHeight > PictureZoomMostPixels)
        return false;
    FPercent = Next;
    return true;
}

} // namespace olven::viewer::logic
