/*
 * Shows the system's modal message boxes, and lets code dismiss open time-out prompts by finding
 * them among the thread's windows.
 */
#include "message_boxes.h"

#include <cstring>

namespace tamrisk {

namespace {

constexpr char kApplicationTitle[] = "Tamrisk";
constexpr char kTimeoutTitle[] = "Timeout";
constexpr char kTimeoutText[] = "Check cable and midi settings";

// Matches both the system's dialog class and the prompt's title, so other dialogs stay open. The
// Cancel command makes MessageBoxA return as if the user had pressed the button.
BOOL CALLBACK CloseIfPrompt(HWND window, LPARAM) {
    char className[16] = {};
    char title[16] = {};
    ::GetClassNameA(window, className, sizeof className);
    ::GetWindowTextA(window, title, sizeof title);
    if (std::strcmp(className, "#32770") == 0 && std::strcmp(title, kTimeoutTitle) == 0)
        ::SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    // Goes on with the enumeration, as more than one prompt may be open.
    return TRUE;
}

}  // namespace

void ShowPlainMessage(HWND owner, const std::string& text) {
    ::MessageBoxA(owner, text.c_str(), kApplicationTitle, MB_OK | MB_TASKMODAL);
}

PromptAnswer AskRetryOrCancelPrompt(HWND owner) {
    const int answer = ::MessageBoxA(owner, kTimeoutText, kTimeoutTitle,
                                     MB_RETRYCANCEL | MB_ICONSTOP | MB_DEFBUTTON1 | MB_TASKMODAL);
    return answer == IDRETRY ? PromptAnswer::Retry : PromptAnswer::Cancel;
}

// Must run on the thread that opened the prompts; those of other threads are not found.
void CloseRetryOrCancelPrompts() {
    ::EnumThreadWindows(::GetCurrentThreadId(), CloseIfPrompt, 0);
}

}  // namespace tamrisk
