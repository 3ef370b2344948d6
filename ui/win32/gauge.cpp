/*
 * Implements a progress bar control that shows its percentage as centred text, black over the
 * white part and white over the black bar. Each window owns a state object, made when the window
 * is created, reached through its user data and freed with its last message. The range and
 * progress messages update the model, which tells whether a repaint is due; painting then takes
 * the bar's width and the text from it. The class must be registered before a dialog that uses the
 * control is created.
 */
#include "gauge.h"

#include <memory>

#include "window_logic/gauge_model.h"

namespace tamrisk {

namespace {

struct GaugeState {
    GaugeModel model;
    // Borrowed from the sender of WM_SETFONT and not deleted here. While it is null the text is
    // drawn in the device context's own font.
    HFONT font = nullptr;
};

GaugeState* StateOf(HWND window) {
    return reinterpret_cast<GaugeState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}

void Paint(HWND window, GaugeState& state) {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(window, &paint);
    RECT inner{};
    ::GetClientRect(window, &inner);  // the border is the frame's
    RECT filled = inner;
    filled.right = inner.left + state.model.FilledWidth(inner.right - inner.left);
    ::FillRect(dc, &inner, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::FillRect(dc, &filled, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));

    // Black text everywhere, then white text again where the bar is black.
    const std::string text = state.model.PercentText();
    HGDIOBJ oldFont = state.font != nullptr ? ::SelectObject(dc, state.font) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    // Both passes use these flags and the same rectangle, so their letters coincide. Clipping the
    // second pass to the bar turns white only what lies over it, even when the edge cuts through a
    // digit.
    constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &inner, kCentred);
    ::IntersectClipRect(dc, filled.left, filled.top, filled.right, filled.bottom);
    ::SetTextColor(dc, RGB(255, 255, 255));
    ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &inner, kCentred);
    if (oldFont != nullptr) ::SelectObject(dc, oldFont);
    ::EndPaint(window, &paint);
}

LRESULT CALLBACK GaugeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    GaugeState* state = StateOf(window);
    switch (message) {
        case WM_NCCREATE:
            ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new GaugeState));
            // Default handling must still run: its nonzero answer to WM_NCCREATE lets the creation
            // go on.
            break;
        case WM_NCDESTROY:
            delete state;
            ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            break;
        case WM_SETFONT:
            if (state != nullptr) state->font = reinterpret_cast<HFONT>(wParam);
            return 0;
        case kGaugeSetRange:
            // Redraws only when the whole-number percentage has changed.
            if (state != nullptr && state->model.SetRange(0, static_cast<std::int32_t>(wParam)))
                ::InvalidateRect(window, nullptr, FALSE);
            return 0;
        case kGaugeSetProgress:
            if (state != nullptr && state->model.SetProgress(static_cast<std::int32_t>(wParam)))
                ::InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // painted whole
        case WM_PAINT:
            if (state != nullptr) {
                Paint(window, *state);
                return 0;
            }
            // Default handling validates the window; otherwise WM_PAINT would keep coming back.
            break;
        default:
            break;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool RegisterGaugeClass(HINSTANCE instance) {
    WNDCLASSEXA gaugeClass{};
    gaugeClass.cbSize = sizeof(gaugeClass);
    gaugeClass.lpfnWndProc = GaugeProcedure;
    gaugeClass.hInstance = instance;
    gaugeClass.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    gaugeClass.lpszClassName = kGaugeClass;
    // A class already registered counts as success, so a repeated call does no harm.
    return ::RegisterClassExA(&gaugeClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace tamrisk
