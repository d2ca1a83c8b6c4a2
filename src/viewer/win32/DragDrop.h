// Files dragged out of the window with OLE drag and drop: a data object that
// offers the extracted copies as CF_HDROP, the drop source of the drag, and
// the file list of a drop onto the window.
#pragma once

#include "WinApi.h"

#include <objidl.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace olven::viewer::win32 {

// A data object holding Paths as CF_HDROP (wide names); the caller owns the
// one reference returned.
IDataObject* CreateFileDataObject(const std::vector<std::wstring>& Paths);

// Runs the drag of Data as a copy until the user drops it or cancels it
// (Esc); true when it was dropped.
bool DragFilesOut(IDataObject& Data);

// The files of a drop, in order.
std::vector<std::wstring> DroppedFiles(HDROP Drop);

} // namespace olven::viewer::win32
