/*
 * Sizes a dialog and places its controls from measurements made at 96 pixels per inch, scaling
 * each to the screen. Labels are sized separately, from their own text and font.
 */
#include "pixel_layout.h"

#include <string>

namespace tamrisk {

namespace {

// Falls back to 96, a scale of one to one, when the screen reports nothing usable.
int ScreenDpi() {
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

}  // namespace

void LayOutInPixels(HWND dialog, int clientWidth, int clientHeight,
                    std::initializer_list<PixelPlace> places) {
    const int dpi = ScreenDpi();
    // MulDiv rounds to the nearest pixel: at 120 dots per inch, 75 becomes 94 (93.75).
    const auto scale = [dpi](int pixels) { return ::MulDiv(pixels, dpi, 96); };
    // The rectangle starts as the client area and grows outwards by the frame, its left and top
    // going negative; the window's size is therefore the difference of its edges.
    RECT frame{0, 0, scale(clientWidth), scale(clientHeight)};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrA(dialog, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrA(dialog, GWL_EXSTYLE)));
    ::SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (const PixelPlace& place : places) {
        HWND control = ::GetDlgItem(dialog, place.id);
        // An id the dialog lacks is passed over, and the rest are still placed.
        if (control == nullptr) continue;
        const UINT keepSize = place.width == 0 && place.height == 0 ? SWP_NOSIZE : 0;
        ::SetWindowPos(control, nullptr, scale(place.left), scale(place.top), scale(place.width),
                       scale(place.height), keepSize | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void FitToText(HWND label) {
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(label)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextA(label, text.data(), static_cast<int>(text.size()))));
    HDC dc = ::GetDC(label);
    auto font = reinterpret_cast<HFONT>(::SendMessageA(label, WM_GETFONT, 0, 0));
    // A fresh device context has the system's default font; measuring without the label's own
    // would give the wrong size.
    HGDIOBJ old = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    SIZE extent{};
    ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    if (old != nullptr) ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    ::SetWindowPos(label, nullptr, 0, 0, extent.cx, extent.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tamrisk
