// The log dialog: the messages of the last operation in a read-only text box.
// Created once, hidden between showings, so it keeps its place and size.
#pragma once

#include "WinApi.h"

#include <string>
#include <vector>

namespace olven::viewer::win32 {

class TdlgLog {
public:
    // Created hidden, owned by Owner (it stays above it and goes with it).
    explicit TdlgLog(HWND Owner);
    ~TdlgLog();
    TdlgLog(const TdlgLog&) = delete;
    TdlgLog& operator=(const TdlgLog&) = delete;

    HWND Handle() const { return FHandle; }
    HWND redLog = nullptr;

    // Replaces the whole text with Lines (UTF-8), one line each.
    void SetLines(const std::vector<std::string>& Lines);
    // Shows the dialog with the owner disabled and returns when it is closed.
    void ShowModal();
    bool Showing() const { return FModal; }

private:
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT Handle(UINT Message, WPARAM WParam, LPARAM LParam);
    void Layout();
    void ApplyDpi(int Dpi);

    HWND FOwner;
    HWND FHandle = nullptr;
    HFONT FFont = nullptr;
    int FDpi = 96;
    bool FModal = false;
    bool FShownBefore = false;
};

} // namespace olven::viewer::win32
