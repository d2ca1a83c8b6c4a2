// What the viewer remembers from run to run, as plain values: the recent
// volumes and the window's layout. Each face stores them its own way; the
// text forms below are what a face puts into its settings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace olven::viewer::logic {

// The window as it was laid out, in pixels at 96 dots per inch (a face
// scales them to its screen): the client area below the menu, the smallest
// outer size a user may make it, the tree's width, the splitter's bar and
// the narrowest either side of it gets.
inline constexpr int DesignClientWidth = 673;
inline constexpr int DesignClientHeight = 428;
inline constexpr int MinWindowWidth = 640;
inline constexpr int MinWindowHeight = 480;
inline constexpr int DesignTreeWidth = 225;
inline constexpr int SplitterWidth = 3;
inline constexpr int SplitterMinimum = 30;

// How many volumes File > Recent Volumes offers.
inline constexpr int RecentVolumeCount = 10;

class TRecentVolumes {
public:
    TRecentVolumes() = default;
    // Paths as stored, newest first; empty ones and repeats are dropped and
    // the list is cut to RecentVolumeCount.
    explicit TRecentVolumes(std::vector<std::string> Paths);

    // Puts FullPath first, once.
    void Add(const std::string& FullPath);
    // Drops FullPath (a file that no longer opens).
    void Remove(const std::string& FullPath);
    const std::vector<std::string>& Paths() const { return FPaths; }
    // The menu's captions: "&1 " to "&9 ", then "1&0 ", before each path,
    // with every "&" of the path doubled.
    std::vector<std::string> MenuCaptions() const;

private:
    std::vector<std::string> FPaths;
};

// The window's place and the sizes the user gave its parts.
struct TWindowLayout {
    struct TRect {
        int Left = 0, Top = 0, Width = 0, Height = 0;
        bool operator==(const TRect&) const = default;
    };
    // The window's normal place; none: the system places it.
    std::optional<TRect> Window;
    bool Maximized = false;
    // Widths of the tree, the list and the preview, left to right; empty:
    // the sizes the window starts with.
    std::vector<int> PaneWidths;
    // The list's column widths; empty: the widths scaled to the font.
    std::vector<int> ColumnWidths;

    bool operator==(const TWindowLayout&) const = default;

    // What a window takes of it: the tree's and the list's widths (0: the
    // window's own), the preview's (0: it was not shown, and is not now),
    // and the column widths, each at least its column's minimum (empty: the
    // widths for the font).
    int TreeWidth() const;
    int ListWidth() const;
    int PreviewWidth() const;
    std::vector<int> AllowedColumnWidths() const;
    // The three panes as a window has them; the preview's width is kept only
    // while it shows.
    void SetPaneWidths(int Tree, int List, int Preview, bool PreviewShown);

    // One line of text ("window=10,20,673,450 maximized=0 panes=225,429,0
    // columns=250,100,60,60,150,150,150"); Decode takes what it can use of
    // such a line and leaves the rest at its default: a column list of
    // another length, negative sizes and unreadable numbers are dropped.
    std::string Encode() const;
    static TWindowLayout Decode(const std::string& Text);
};

// Where a window whose outer rectangle was Frame goes on a screen whose free
// room is Room (a layout saved on another screen or at another scale may not
// fit this one): one larger than the room is shrunk to it, never below
// MinWidth x MinHeight, and centred; one whose top-left corner lies off the
// room is moved back onto it; any other stays where it is. Its top-left
// corner never goes above or left of the room, not even for a room smaller
// than the minimum, so that the title bar stays within reach.
TWindowLayout::TRect FitToRoom(const TWindowLayout::TRect& Frame, const TWindowLayout::TRect& Room,
                               int MinWidth, int MinHeight);

// Width of a list column scaled from the font the window was laid out for
// to one FontPixels high; at least the column's minimum.
int ScaledColumnWidth(int Column, int FontPixels);

// The font the list's texts are drawn in, as the face measures it.
struct TFontMeasure {
    // Its height (the em), as ScaledColumnWidth takes it.
    int Pixels = 0;
    int AverageCharWidth = 0;
    // The width of Text in it.
    std::function<int(const std::string& Text)> TextWidth;
};
// The width a list column starts with: ScaledColumnWidth for the font, and
// wide enough for the column's widest text (the largest size, a time with
// its milliseconds) with a margin of four average characters.
int ColumnWidthForFont(int Column, const TFontMeasure& Font);
// The width the list's change or match column (TListRows::colChange,
// colMatch) starts with, scaled with the font as the others are.
int AddedColumnWidth(int Column, const TFontMeasure& Font);
// What a column may be made (by a drag or from a stored layout): Width,
// but not below the column's minimum.
int AllowedColumnWidth(int Column, int Width);

// Whether the column widths a window starts with are fitted to its list
// (FitColumnsToList), which is now ListWidth wide in the units Layout keeps
// its panes in: at the first start (none stored: the widths for the font),
// and where they were stored with a wider list. Widths the user left in a
// list as wide as this one, or in one of unknown width, are kept.
bool ColumnsToFit(const TWindowLayout& Layout, int ListWidth);
// Widths fitted to a list whose columns have Room pixels (its inside, less a
// vertical scroll bar): where Name and Size together are wider than that,
// Name gives up what Size needs to show whole, down to a third of the room
// (never below its minimum); the other columns, and everything in a list
// wide enough, stay as they are. Widths of another column count are kept.
std::vector<int> FitColumnsToList(std::vector<int> Widths, int Room);

} // namespace olven::viewer::logic
