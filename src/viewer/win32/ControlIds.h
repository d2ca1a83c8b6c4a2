// Control and command IDs of the main window, named after its controls and
// menu items, so that a test (or a tool that looks at windows) finds a
// control by the name it has in the viewer on every system.
#pragma once

namespace olven::viewer::win32::ids {

// Controls, in the order of the window's declaration.
inline constexpr int lblFileName = 101;
inline constexpr int edtFileName = 102;
inline constexpr int btnFileName = 103;
inline constexpr int pnlFileView = 104; // the layout rectangle of the three below
inline constexpr int trvFileView = 105;
inline constexpr int splFileView = 106;
inline constexpr int livFileView = 107;
inline constexpr int lblRootPath = 108;
inline constexpr int edtRootPath = 109;
inline constexpr int btnRootPath = 110;
inline constexpr int btnExtractAll = 111;
inline constexpr int btnExtractDir = 112;
inline constexpr int btnExtractSel = 113;
inline constexpr int prbExtract = 114;
inline constexpr int stbStatus = 115;
inline constexpr int redLog = 116; // in the log dialog
// Added around the window: the find field above the list.
inline constexpr int edtFind = 117;
// In the progress bar's row while the window is busy.
inline constexpr int btnStop = 118;
// The preview's sound player: its button and the timer of a sound's end.
inline constexpr int btnPlaySound = 119;
inline constexpr int tmrSoundEnd = 120;
// The comparison bar above the list while a comparison is shown; the
// legend's labels are one a mark, in CompareLegend's order.
inline constexpr int lblCompare = 150;
inline constexpr int lblLegendFirst = 151;
inline constexpr int chkChangesOnly = 156;
inline constexpr int btnCompareContents = 157;
inline constexpr int btnEndCompare = 158;
// Find in Contents' dialog; its Find and Cancel are IDOK and IDCANCEL.
inline constexpr int edtPattern = 160;
inline constexpr int chkRegular = 161;
inline constexpr int chkIgnoreCase = 162;

// Menu commands.
inline constexpr int mmiOpen = 201;
inline constexpr int mmiClose = 202;
inline constexpr int mmiExit = 203;
inline constexpr int mmiAbout = 204;
inline constexpr int mmiFind = 205;
inline constexpr int mmiEntryProperties = 206;
inline constexpr int actStopExtract = 207;
inline constexpr int mmiPreview = 208;
inline constexpr int mmiLog = 209;
inline constexpr int mmiCompareWith = 210;
inline constexpr int mmiFindInContents = 211;
// File > Recent Volumes: the first of RecentVolumeCount commands.
inline constexpr int mmiRecentFirst = 220;
// The context menus of the list and the tree.
inline constexpr int pmiOpen = 240;
inline constexpr int pmiExtractSel = 241;
inline constexpr int pmiCopyPath = 242;
inline constexpr int pmiProperties = 243;
inline constexpr int pmiExtractDir = 244;
inline constexpr int pmiCopyDirPath = 245;
inline constexpr int pmiDirProperties = 246;
inline constexpr int pmiOpenWith = 247;

// Resources.
inline constexpr int ProgramIcon = 1;

} // namespace olven::viewer::win32::ids
