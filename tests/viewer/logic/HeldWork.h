// Work of the session stopped while it is held at the volume, as a user's
// Esc stops a long one.
#pragma once

#include "HeldFileSystem.h"
#include "RecordingFace.h"
#include "ViewerSession.h"

#include <chrono>
#include <functional>
#include <string>

namespace olven::viewer::logic::test {

// Runs Run with the readers of Path held, presses Esc once S shows its work
// busy, then lets the readers go; true when the window was busy (the list
// disabled) and Esc stopped the work there.
inline bool EscWhileHeld(TViewerSession& S, TRecordingFace& Face, olven::test::THeldFileSystem& Files,
                         const std::string& Path, const std::function<void()>& Run) {
    S.ListWorkPatience = std::chrono::milliseconds(0);
    Files.Hold(Path);
    bool Pressed = false, Stopped = false;
    Face.OnTask = [&] {
        if (!S.ListWorking() || Pressed)
            return;
        Pressed = true;
        Stopped = !Face.Enabled[TControl::livFileView] && S.EscapeKey();
        Files.Release();
    };
    Run();
    Files.Release();
    Face.OnTask = nullptr;
    return Stopped;
}

} // namespace olven::viewer::logic::test
