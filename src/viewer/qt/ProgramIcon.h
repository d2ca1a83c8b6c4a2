// The program's own icon, as the window, the menu entry and the volumes'
// file type show it.
#pragma once

#include <QIcon>

namespace olven::viewer::qt {

// Every rendered size of the icon (16 to 256 pixels), built into the program
// so that the window has it whether or not the icon theme is installed.
QIcon ProgramIcon();

} // namespace olven::viewer::qt
