// Where a dialog appears: in the centre of the screen the first time, then
// wherever the user left it.
#pragma once

#include <windows.h>

#include <optional>

namespace tamrisk {

class WindowPlacement {
public:
    // Before the window is shown.
    void Place(HWND window) const;
    // Before the window is hidden.
    void Remember(HWND window);

private:
    std::optional<POINT> last_;
};

}  // namespace tamrisk
