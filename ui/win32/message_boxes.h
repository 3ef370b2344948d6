// The program's message boxes in the system's own: the plain box for its
// messages and the time-out prompt.
#pragma once

#include <windows.h>

#include <string>

#include "engine/download_host.h"

namespace tamrisk {

// Titled with the application title, no icon, one OK; returns when the
// user has closed it.
void ShowPlainMessage(HWND owner, const std::string& text);

// Retry only when the user pressed Retry; Cancel for every other way out.
PromptAnswer AskRetryOrCancelPrompt(HWND owner);
// Closes every time-out prompt that is open; each returns Cancel.
void CloseRetryOrCancelPrompts();

}  // namespace tamrisk
