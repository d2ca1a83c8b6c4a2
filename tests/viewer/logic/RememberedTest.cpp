// The remembered layout as text and back, and the column widths scaled to
// the font.
#include "Remembered.h"

#include "EntryViews.h"
#include "Format.h"

#include <gtest/gtest.h>

namespace olven::viewer::logic {
namespace {

TEST(WindowLayout, RoundTripsThroughItsText) {
    TWindowLayout Layout;
    EXPECT_EQ(TWindowLayout::Decode(Layout.Encode()), Layout);
    Layout.Window = TWindowLayout::TRect{-1200, 30, 800, 600};
    Layout.Maximized = true;
    Layout.PaneWidths = {225, 429, 0};
    Layout.ColumnWidths = {250, 100, 60, 0, 150, 150, 150};
    EXPECT_EQ(Layout.Encode(),
              "window=-1200,30,800,600 maximized=1 panes=225,429,0 columns=250,100,60,0,150,150,150");
    EXPECT_EQ(TWindowLayout::Decode(Layout.Encode()), Layout);
}

TEST(WindowLayout, DecodeKeepsOnlyWhatItCanUse) {
    const struct {
        const char* Text;
        bool Window;
        std::size_t Panes, Columns;
    } Cases[] = {
        {"", false, 0, 0},
        {"garbage without equals", false, 0, 0},
        {"window=1,2,3", false, 0, 0},
        {"window=1,2,0,5", false, 0, 0}, // no width
        {"window=1,2,x,5", false, 0, 0},
        {"window=1,2,3,4,", false, 0, 0},
        {"columns=1,2,3", false, 0, 0},          // another column count
        {"columns=1,2,3,4,5,6,-7", false, 0, 0}, // a negative width
        {"panes=1,2,3 columns=1,2,3,4,5,6,7 window=0,0,9,9", true, 3, 7},
        {"panes=99999999999999999999,1,2", false, 0, 0},
    };
    for (const auto& C : Cases) {
        const TWindowLayout Layout = TWindowLayout::Decode(C.Text);
        EXPECT_EQ(Layout.Window.has_value(), C.Window) << C.Text;
        EXPECT_EQ(Layout.PaneWidths.size(), C.Panes) << C.Text;
        EXPECT_EQ(Layout.ColumnWidths.size(), C.Columns) << C.Text;
    }
}

TEST(WindowLayout, FitsTheWindowToTheScreensRoom) {
    using R = TWindowLayout::TRect;
    const R Room{0, 0, 1920, 1040};
    const struct {
        const char* What;
        R Frame;
        R Expected;
    } Cases[] = {
        {"fits: stays", {100, 50, 800, 600}, {100, 50, 800, 600}},
        {"bottom-right beyond, corner inside: stays", {1500, 900, 800, 600}, {1500, 900, 800, 600}},
        {"corner left of the room: moved back", {-900, 50, 800, 600}, {0, 50, 800, 600}},
        {"corner below the room: moved back", {100, 2000, 800, 600}, {100, 440, 800, 600}},
        {"corner right of the room: moved back", {2500, 10, 800, 600}, {1120, 10, 800, 600}},
        {"larger than the room: shrunk and centred", {50, 50, 3840, 600}, {0, 220, 1920, 600}},
        {"never below the minimum", {0, 0, 3000, 2000}, {0, 0, 1920, 1040}},
        {"saved on a larger screen: its size shrunk, kept where it fits",
         {0, 0, 2560, 1600},
         {0, 0, 1920, 1040}},
        {"taller than the room: its title bar on it", {300, -20, 800, 1400}, {560, 0, 800, 1040}},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(FitToRoom(C.Frame, Room, 640, 480), C.Expected) << C.What;
    // A room smaller than the minimum keeps the minimum, and the window's
    // top-left corner on the room.
    EXPECT_EQ(FitToRoom({0, 0, 1000, 1000}, {0, 0, 600, 400}, 640, 480), (R{0, 0, 640, 480}));
    EXPECT_EQ(FitToRoom({0, 0, 1000, 1000}, {100, 30, 600, 400}, 640, 480), (R{100, 30, 640, 480}));
    // A room that does not start at 0 (a second screen).
    EXPECT_EQ(FitToRoom({0, 0, 800, 600}, {1920, 0, 1280, 1000}, 640, 480), (R{1920, 0, 800, 600}));
}

TEST(WindowLayout, WhatAWindowTakesOfIt) {
    TWindowLayout Layout;
    EXPECT_EQ(Layout.TreeWidth(), 0);
    EXPECT_EQ(Layout.PreviewWidth(), 0);
    EXPECT_TRUE(Layout.AllowedColumnWidths().empty());
    Layout.SetPaneWidths(225, 429, 180, false);
    EXPECT_EQ(Layout.PaneWidths, (std::vector<int>{225, 429, 0})); // a hidden preview's width goes
    Layout.SetPaneWidths(200, 300, 0, true);
    EXPECT_EQ(Layout.PreviewWidth(), 1); // shown, though not laid out yet
    Layout.SetPaneWidths(200, 300, 150, true);
    Layout.ColumnWidths = {250, 100, 1, 0, 150, 150, 150};
    const TWindowLayout Back = TWindowLayout::Decode(Layout.Encode());
    EXPECT_EQ(Back.TreeWidth(), 200);
    EXPECT_EQ(Back.ListWidth(), 300);
    EXPECT_EQ(Back.PreviewWidth(), 150);
    // Flags comes back at its minimum; Attributes may stay at nothing.
    EXPECT_EQ(Back.AllowedColumnWidths(), (std::vector<int>{250, 100, 5, 0, 150, 150, 150}));
}

TEST(WindowLayout, ColumnWidthsScaleWithTheFont) {
    EXPECT_EQ(ScaledColumnWidth(0, 11), 250);
    EXPECT_EQ(ScaledColumnWidth(0, 22), 500);
    EXPECT_EQ(ScaledColumnWidth(1, 16), 145); // 100 * 16 / 11, rounded
    EXPECT_EQ(ScaledColumnWidth(3, 0), 5);    // as at one pixel, never below the minimum
    EXPECT_EQ(ScaledColumnWidth(7, 11), 0);
    EXPECT_EQ(ScaledColumnWidth(-1, 11), 0);
}

TEST(WindowLayout, ColumnsFitTheirWidestTextAndKeepTheirMinimum) {
    SetNumberFormatOverride("3;0", ",");
    // Five pixels a character, four on average.
    TFontMeasure Font{11, 4, [](const std::string& Text) { return 5 * static_cast<int>(Text.size()); }};
    // "4,294,967,295 byte(s)": 21 characters; a time with its milliseconds: 23.
    EXPECT_EQ(ColumnWidthForFont(TListRows::colSize, Font), 21 * 5 + 4 * 4);
    EXPECT_EQ(ColumnWidthForFont(TListRows::colModified, Font), 150); // the text fits already
    EXPECT_EQ(ColumnWidthForFont(TListRows::colName, Font), 250);     // no widest text
    Font.Pixels = 22;
    EXPECT_EQ(ColumnWidthForFont(TListRows::colSize, Font), 200);
    EXPECT_EQ(ColumnWidthForFont(TListRows::colAccessed, Font), 300);
    EXPECT_EQ(ColumnWidthForFont(TListRows::colSize, TFontMeasure{11, 5, nullptr}), 100); // nothing measured
    ClearNumberFormatOverride();
    EXPECT_EQ(AllowedColumnWidth(TListRows::colFlags, 1), 5);
    EXPECT_EQ(AllowedColumnWidth(TListRows::colFlags, 33), 33);
    EXPECT_EQ(AllowedColumnWidth(TListRows::colAttributes, 0), 0); // the one that may go to nothing
    EXPECT_EQ(AllowedColumnWidth(TListRows::ColumnCount, 1), 1);
}

TEST(WindowLayout, ColumnsFitTheListAtFirstStartAndFromAWiderOne) {
    const std::vector<int> Font{273, 158, 65, 65, 178, 178, 178};
    TWindowLayout Stored;
    // At the first start the widths for the font are fitted.
    EXPECT_TRUE(ColumnsToFit(Stored, 427));
    Stored.ColumnWidths = {900, 100, 60, 60, 150, 150, 150};
    Stored.SetPaneWidths(225, 1600, 0, false);
    EXPECT_TRUE(ColumnsToFit(Stored, 427));   // saved with a wider list
    EXPECT_FALSE(ColumnsToFit(Stored, 1600)); // as the user left them
    EXPECT_FALSE(ColumnsToFit(Stored, 1700));
    Stored.PaneWidths.clear(); // the list's width not known
    EXPECT_FALSE(ColumnsToFit(Stored, 427));

    const struct {
        const char* What;
        std::vector<int> Widths;
        int Room;
        int Name;
    } Cases[] = {
        {"room for Name and Size: kept", Font, 431, 273},
        {"Size cut at the first start: Name gives it room", Font, 412, 254},
        {"saved wide, Size out of view: in view again", {900, 100, 60, 60, 150, 150, 150}, 454, 354},
        {"a narrow list: Name keeps a third of it", Font, 200, 66},
        {"a narrower Name than the room needs: kept", {50, 158, 65, 65, 178, 178, 178}, 300, 50},
        {"no room at all: the minimum", Font, 0, 5},
    };
    for (const auto& C : Cases) {
        std::vector<int> Expected = C.Widths;
        Expected[TListRows::colName] = C.Name;
        EXPECT_EQ(FitColumnsToList(C.Widths, C.Room), Expected) << C.What;
    }
    EXPECT_EQ(FitColumnsToList({900, 100}, 100), (std::vector<int>{900, 100})); // another column count
}

} // namespace
} // namespace olven::viewer::logic
