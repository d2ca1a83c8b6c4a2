/*
 * Keeps the recent-volume list and the window's layout as plain values and works out sizes and
 * places from them. A layout becomes one line of text in Encode and comes back through Decode,
 * which checks counts and signs but not column minimums; AllowedColumnWidths applies those when
 * the widths are taken out. ColumnsToFit then tells whether FitColumnsToList is to narrow the Name
 * column. FitToRoom and the font-scaling functions depend on their arguments and the column table
 * alone.
 */
#include "Remembered.h"

#include "EntryViews.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace olven::viewer::logic {

TRecentVolumes::TRecentVolumes(std::vector<std::string> Paths) {
    for (std::string& Path : Paths) {
        if (Path.empty() || std::find(FPaths.begin(), FPaths.end(), Path) != FPaths.end())
            continue;
        if (static_cast<int>(FPaths.size()) == RecentVolumeCount)
            break;
        FPaths.push_back(std::move(Path));
    }
}

void TRecentVolumes::Add(const std::string& FullPath) {
    if (FullPath.empty())
        return;
    // Dropping an equal path first makes this a move to the front: adding B to A, B, C gives B, A,
    // C. Paths compare byte for byte, so another spelling of the same file is a separate item.
    FPaths.erase(std::remove(FPaths.begin(), FPaths.end(), FullPath), FPaths.end());
    FPaths.insert(FPaths.begin(), FullPath);
    if (static_cast<int>(FPaths.size()) > RecentVolumeCount)
        FPaths.resize(RecentVolumeCount);
}

void TRecentVolumes::Remove(const std::string& FullPath) {
    FPaths.erase(std::remove(FPaths.begin(), FPaths.end(), FullPath), FPaths.end());
}

std::vector<std::string> TRecentVolumes::MenuCaptions() const {
    std::vector<std::string> Captions;
    for (std::size_t I = 0; I < FPaths.size(); ++I) {
        // "&1" to "&9", then "1&0".
        std::string Caption = I < 9 ? std::string{'&', static_cast<char>('1' + I)} : std::string("1&0");
        Caption += ' ';
        for (char C : FPaths[I]) {
            Caption += C;
            if (C == '&')
                Caption += '&';
        }
        Captions.push_back(std::move(Caption));
    }
    return Captions;
}

namespace {

// Comma-separated non-negative numbers; none at all when one is unreadable.
std::vector<int> Numbers(std::string_view Text) {
    std::vector<int> Result;
    while (!Text.empty()) {
        const std::size_t Comma = Text.find(',');
        const std::string_view Part = Text.substr(0, Comma);
        int Value = 0;
        // A minus sign is read too, so -8 passes here and Decode checks signs where they matter.
        // An overflowing number sets Error; 12x leaves End short of the part's end.
        const auto [End, Error] = std::from_chars(Part.data(), Part.data() + Part.size(), Value);
        if (Error != std::errc() || End != Part.data() + Part.size() || Part.empty())
            return {};
        Result.push_back(Value);
        if (Comma == std::string_view::npos)
            break;
        Text.remove_prefix(Comma + 1);
        // A comma at the end promises another number, so "1,2," gives none at all rather than two.
        if (Text.empty())
            return {};
    }
    return Result;
}

std::string Joined(const std::vector<int>& Values) {
    std::string Text;
    for (std::size_t I = 0; I < Values.size(); ++I) {
        if (I > 0)
            Text += ',';
        Text += std::to_string(Values[I]);
    }
    return Text;
}

bool AllNonNegative(const std::vector<int>& Values) {
    return std::all_of(Values.begin(), Values.end(), [](int V) { return V >= 0; });
}

} // namespace

// No word holds a space itself, which lets Decode split the line by whitespace. Parts left out
// here keep their defaults there.
std::string TWindowLayout::Encode() const {
    std::string Text;
    if (Window)
        Text += "window=" + Joined({Window->Left, Window->Top, Window->Width, Window->Height}) + ' ';
    Text += std::string("maximized=") + (Maximized ? "1" : "0");
    if (!PaneWidths.empty())
        Text += " panes=" + Joined(PaneWidths);
    if (!ColumnWidths.empty())
        Text += " columns=" + Joined(ColumnWidths);
    return Text;
}

TWindowLayout TWindowLayout::Decode(const std::string& Text) {
    TWindowLayout Layout;
    std::istringstream Words(Text);
    std::string Word;
    while (Words >> Word) {
        const std::size_t Equals = Word.find('=');
        if (Equals == std::string::npos)
            continue;
        const std::string Key = Word.substr(0, Equals);
        const std::vector<int> Values = Numbers(std::string_view(Word).substr(Equals + 1));
        // Left and Top may be negative, but a width or height of zero or less drops the whole
        // rectangle. A word that fails its test has no effect on the others; of two usable words
        // with the same key the last wins.
        if (Key == "window" && Values.size() == 4 && Values[2] > 0 && Values[3] > 0)
            Layout.Window = TRect{Values[0], Values[1], Values[2], Values[3]};
        else if (Key == "maximized" && Values.size() == 1)
            Layout.Maximized = Values[0] != 0;
        else if (Key == "panes" && Values.size() == 3 && AllNonNegative(Values))
            Layout.PaneWidths = Values;
        else if (Key == "columns" && Values.size() == TListRows::ColumnCount && AllNonNegative(Values))
            Layout.ColumnWidths = Values;
    }
    return Layout;
}

int TWindowLayout::TreeWidth() const {
    return PaneWidths.size() == 3 ? PaneWidths[0] : 0;
}

int TWindowLayout::ListWidth() const {
    return PaneWidths.size() == 3 ? PaneWidths[1] : 0;
}

int TWindowLayout::PreviewWidth() const {
    return PaneWidths.size() == 3 ? PaneWidths[2] : 0;
}

std::vector<int> TWindowLayout::AllowedColumnWidths() const {
    std::vector<int> Widths;
    if (ColumnWidths.size() != static_cast<std::size_t>(TListRows::ColumnCount))
        return Widths;
    for (int Column = 0; Column < TListRows::ColumnCount; ++Column)
        Widths.push_back(AllowedColumnWidth(Column, ColumnWidths[static_cast<std::size_t>(Column)]));
    return Widths;
}

// PreviewWidth gives 0 for a hidden preview, so a shown one is stored as at least 1: 225, 429, 0
// with PreviewShown gives 225, 429, 1.
void TWindowLayout::SetPaneWidths(int Tree, int List, int Preview, bool PreviewShown) {
    // A preview shown but not yet laid out still counts as shown.
    PaneWidths = {std::max(Tree, 0), std::max(List, 0), PreviewShown ? std::max(Preview, 1) : 0};
}

TWindowLayout::TRect FitToRoom(const TWindowLayout::TRect& Frame, const TWindowLayout::TRect& Room,
                               int MinWidth, int MinHeight) {
    TWindowLayout::TRect Placed = Frame;
    // Being too large in one direction is enough to centre both. A 1000 x 500 frame in an 800 x
    // 600 room at 0,0 with a minimum of 640 x 480 becomes 800 x 500 at 0,50.
    if (Frame.Width > Room.Width || Frame.Height > Room.Height) {
        Placed.Width = std::max(std::min(Frame.Width, Room.Width), MinWidth);
        Placed.Height = std::max(std::min(Frame.Height, Room.Height), MinHeight);
        Placed.Left = std::max(Room.Left, Room.Left + (Room.Width - Placed.Width) / 2);
        Placed.Top = std::max(Room.Top, Room.Top + (Room.Height - Placed.Height) / 2);
    } else if (Frame.Left < Room.Left || Frame.Top < Room.Top || Frame.Left >= Room.Left + Room.Width ||
               Frame.Top >= Room.Top + Room.Height) {
        // Both sizes fit the room here, so the upper bound is not below the lower one, which
        // std::clamp requires. Left 1900 and width 640 in a room from 0 to 1280 give 640, with the
        // whole width inside.
        Placed.Left = std::clamp(Frame.Left, Room.Left, Room.Left + Room.Width - Frame.Width);
        Placed.Top = std::clamp(Frame.Top, Room.Top, Room.Top + Room.Height - Frame.Height);
    }
    return Placed;
}

namespace {

int ScaledWidth(const TListRows::TColumnInfo& Info, int FontPixels) {
    const int Pixels = std::max(1, FontPixels);
    const int Width =
        (Info.BaseWidth * Pixels + TListRows::ColumnBaseFontPixels / 2) / TListRows::ColumnBaseFontPixels;
    return std::max(Width, Info.MinimumWidth);
}

} // namespace

int ScaledColumnWidth(int Column, int FontPixels) {
    if (Column < 0 || Column >= TListRows::ColumnCount)
        return 0;
    return ScaledWidth(TListRows::Columns[Column], FontPixels);
}

int AddedColumnWidth(int Column, const TFontMeasure& Font) {
    return ScaledWidth(TListRows::ColumnInfo(Column), Font.Pixels);
}

int ColumnWidthForFont(int Column, const TFontMeasure& Font) {
    int Width = ScaledColumnWidth(Column, Font.Pixels);
    const std::string Widest = TListRows::WidestText(Column);
    // Calling an empty TextWidth would throw, so without a measure the scaled width stands alone.
    // A text 100 wide with an average character of 6 needs 124.
    if (!Widest.empty() && Font.TextWidth)
        Width = std::max(Width, Font.TextWidth(Widest) + 4 * Font.AverageCharWidth);
    return Width;
}

int AllowedColumnWidth(int Column, int Width) {
    if (Column < 0 || Column >= TListRows::ColumnCount)
        return Width;
    return std::max(Width, TListRows::Columns[Column].MinimumWidth);
}

bool ColumnsToFit(const TWindowLayout& Layout, int ListWidth) {
    if (Layout.AllowedColumnWidths().empty())
        return true;
    // An unknown stored width is 0, which is not greater than a real list's width, so the stored
    // columns are kept.
    return Layout.ListWidth() > ListWidth;
}

std::vector<int> FitColumnsToList(std::vector<int> Widths, int Room) {
    if (Widths.size() != static_cast<std::size_t>(TListRows::ColumnCount))
        return Widths;
    int& Name = Widths[TListRows::colName];
    const int Floor = std::max(TListRows::Columns[TListRows::colName].MinimumWidth, Room / 3);
    // The outer min lets Name shrink but not grow. With Room 300, Name 250 and Size 100 it becomes
    // 200; with Size 250 a third of the room, 100, holds instead, provided Name's minimum is no
    // larger.
    Name = std::min(Name, std::max(Floor, Room - Widths[TListRows::colSize]));
    return Widths;
}

} // namespace olven::viewer::logic
