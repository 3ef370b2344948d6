// A message-only window (HWND_MESSAGE): the system posts the MIDI layer's
// notifications to it (CALLBACK_WINDOW) and its timers tick through it.
// Whatever message loop runs on its thread delivers them: the modal
// showing's, a message box's.
#pragma once

#include <windows.h>

#include <functional>

#include "midi/mm/mm_api.h"

namespace tamrisk {

class MessageWindow : public mm::NotificationWindow {
public:
    using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam)>;
    // `handler` sees every message first; what it does not claim goes to
    // the system's default procedure. Throws SetupFailure when the window
    // cannot be made.
    explicit MessageWindow(Handler handler);
    ~MessageWindow() override;
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND WindowHandle() const override { return handle_; }

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);

    Handler handler_;
    HWND handle_ = nullptr;
};

}  // namespace tamrisk
