// The properties window of an entry or of the volume: one row per property,
// and rows whose value is computed on a thread of their own (the volume
// file's SHA-256, an entry's integrity check on request). Not modal: several
// may be open, and each keeps only copies, never references into the entry
// tree.
#pragma once

#include "PropertiesText.h"
#include "WinApi.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace olven::viewer::win32 {

class TdlgProperties {
public:
    TdlgProperties(HWND Owner, viewer::logic::TPropertiesText Text);
    // Stops the running work and waits for it.
    ~TdlgProperties();
    TdlgProperties(const TdlgProperties&) = delete;
    TdlgProperties& operator=(const TdlgProperties&) = delete;

    HWND Handle() const { return FHandle; }
    HWND lvwProperties = nullptr;
    // The button of the first row computed on request; null for none.
    HWND btnCompute = nullptr;
    // The buttons of the rows computed on request, in their order, the
    // first of them btnCompute.
    std::vector<HWND> ComputeButtons;
    // Closes the window, as Esc and its close box do.
    HWND btnClose = nullptr;

    // The value shown in the row called Name (UTF-8; empty when none).
    std::string Value(const std::string& Name) const;
    // True while a computed row's work runs.
    bool Busy() const;
    // The user closed it; the owner may let it go.
    bool Closed() const { return FClosed; }
    // Starts the work of the rows computed on request, as their buttons do.
    void Compute();
    // Whether Message is for this window or one of its controls.
    bool Owns(const MSG& Message) const;

private:
    struct TJob {
        std::size_t Row;
        HWND Button = nullptr;
        viewer::logic::TComputedProperty Property;
        std::thread Thread;
        std::atomic<bool> Stop{false};
        std::atomic<bool> Running{false};
        std::string Result;
    };
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    void Start(TJob& Job);
    void SetRow(std::size_t Row, const std::string& Value);
    void Layout();
    // Columns as wide as their widest texts, the window as wide as they need
    // within its screen.
    void FitValues();
    void Close();
    void CopyValues();

    HWND FHandle = nullptr;
    HFONT FFont = nullptr;
    int FDpi = 96;
    std::vector<std::pair<std::string, std::string>> FRows;
    std::vector<std::unique_ptr<TJob>> FJobs;
    bool FClosed = false;
};

// The system's SHA-256, for the logic's hashes of an entry's bytes and of
// the volume file.
std::unique_ptr<viewer::logic::TSha256> NewSha256();

} // namespace olven::viewer::win32
