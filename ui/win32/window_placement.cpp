/*
 * Moves a window by its top-left corner, to the one Remember stored or, until there is one, to the
 * centre of the work area.
 */
#include "window_placement.h"

namespace tamrisk {

void WindowPlacement::Place(HWND window) const {
    RECT frame{};
    ::GetWindowRect(window, &frame);
    POINT at{};
    if (last_) {
        at = *last_;
    } else {
        RECT work{};
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        // A frame 400 wide in a work area from 0 to 1920 gets x = 760.
        at.x = work.left + (work.right - work.left - (frame.right - frame.left)) / 2;
        at.y = work.top + (work.bottom - work.top - (frame.bottom - frame.top)) / 2;
    }
    ::SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowPlacement::Remember(HWND window) {
    RECT frame{};
    if (::GetWindowRect(window, &frame)) last_ = POINT{frame.left, frame.top};
}

}  // namespace tamrisk
