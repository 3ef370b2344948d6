// The program's icon on a window's title bar and task-bar button, in the
// sizes the system asks for. A window manager under Wine shows it on the
// dialogs too, as it does for the Qt windows.
#pragma once

#include <windows.h>

namespace tamrisk {

void SetProgramIcons(HWND window, HINSTANCE instance);

}  // namespace tamrisk
