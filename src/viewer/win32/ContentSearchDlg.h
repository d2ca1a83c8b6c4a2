// Find in Contents' dialog: the pattern, whether it is a regular expression
// and whether letter case counts, with Find and Cancel.
#pragma once

#include "ContentSearch.h"
#include "WinApi.h"

namespace olven::viewer::win32 {

class TdlgContentSearch {
public:
    // Created hidden over Owner, filled in with Last; Find is enabled while
    // the pattern is not empty.
    TdlgContentSearch(HWND Owner, const viewer::logic::TContentQuery& Last);
    ~TdlgContentSearch();
    TdlgContentSearch(const TdlgContentSearch&) = delete;
    TdlgContentSearch& operator=(const TdlgContentSearch&) = delete;

    HWND Handle() const { return FHandle; }
    HWND lblPattern = nullptr;
    HWND edtPattern = nullptr;
    HWND chkRegular = nullptr;
    HWND chkIgnoreCase = nullptr;
    HWND btnFind = nullptr;
    HWND btnCancel = nullptr;

    // Shows the dialog with the owner disabled until Find (Enter) or Cancel
    // (Esc, the close box); true for Find.
    bool ShowModal();
    // What the controls say now.
    viewer::logic::TContentQuery Query() const;

private:
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT Handle(UINT Message, WPARAM WParam, LPARAM LParam);
    void End(bool Found);

    HWND FOwner;
    HWND FHandle = nullptr;
    HFONT FFont = nullptr;
    int FDpi = 96;
    bool FModal = false;
    bool FFound = false;
};

} // namespace olven::viewer::win32
