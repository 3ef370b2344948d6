// The about box: the product and its version over a picture, closed by
// "Ok" (Enter or Esc) alone.
#pragma once

#include <windows.h>

#include "window_placement.h"

namespace tamrisk {

class TAboutDialog {
public:
    explicit TAboutDialog(HINSTANCE instance);
    ~TAboutDialog();
    TAboutDialog(const TAboutDialog&) = delete;
    TAboutDialog& operator=(const TAboutDialog&) = delete;

    // Modal over `owner`; returns when the box has closed.
    void ShowModal(HWND owner);

private:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    void Init(HWND window);
    void buttonOkClick(HWND window);

    HINSTANCE instance_;
    HBITMAP picture_ = nullptr;
    HFONT titleFont_ = nullptr;
    HBRUSH black_ = nullptr;
    WindowPlacement placement_;
};

}  // namespace tamrisk
