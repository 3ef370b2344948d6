/*
 * Messages of a hidden window are passed to a std::function. The object's address travels as
 * CreateWindowExA's last argument into the window's user data, where the static procedure finds it
 * again for each message. The destructor clears that slot first, so messages sent during
 * destruction go to the default procedure.
 */
#include "binding/win32/message_window.h"

#include <string>
#include <utility>

#include "engine/setup_failure.h"
#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk {
namespace {

constexpr char kClassName[] = "TamriskMessageWindow";

// Registered once per process; a second registration reports that the
// class exists, which is as good.
bool RegisterWindowClass(WNDPROC procedure) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    return ::RegisterClassExA(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

MessageWindow::MessageWindow(Handler handler) : handler_(std::move(handler)) {
    if (!RegisterWindowClass(&MessageWindow::WindowProcedure)) {
        DebugTrace(trace_texts::kRegisterClass + LastErrorText());
        throw SetupFailure("Could not create the notification window");
    }
    // Creation sends messages before it returns, so the handler already runs here while handle_ is
    // still null.
    handle_ = ::CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleA(nullptr), this);
    if (handle_ == nullptr) {
        DebugTrace(trace_texts::kCreateWindow + LastErrorText());
        throw SetupFailure("Could not create the notification window");
    }
}

// Must run on the thread that created the window, as DestroyWindow fails on another.
MessageWindow::~MessageWindow() {
    ::SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    ::DestroyWindow(handle_);
}

LRESULT CALLBACK MessageWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    // A message that comes before this one finds a null pointer and gets default handling.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MessageWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // A handler must not claim WM_NCCREATE: the 0 returned for it would make the creation fail.
    if (self != nullptr && self->handler_ && self->handler_(message, wParam, lParam)) return 0;
    return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace tamrisk
