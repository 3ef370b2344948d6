/*
 * Loads one icon resource at the two sizes the system metrics report and hands each handle to the
 * window by WM_SETICON, so the big and small icons are set separately.
 */
#include "program_icons.h"

#include "resource_ids.h"

namespace tamrisk {

void SetProgramIcons(HWND window, HINSTANCE instance) {
    // Shared icons: the system frees them with the program.
    const auto load = [instance](int widthMetric, int heightMetric) {
        return ::LoadImageA(instance, MAKEINTRESOURCEA(IDI_PROGRAM), IMAGE_ICON,
                            ::GetSystemMetrics(widthMetric), ::GetSystemMetrics(heightMetric),
                            LR_SHARED);
    };
    ::SendMessageA(window, WM_SETICON, ICON_BIG,
                   reinterpret_cast<LPARAM>(load(SM_CXICON, SM_CYICON)));
    ::SendMessageA(window, WM_SETICON, ICON_SMALL,
                   reinterpret_cast<LPARAM>(load(SM_CXSMICON, SM_CYSMICON)));
}

}  // namespace tamrisk
