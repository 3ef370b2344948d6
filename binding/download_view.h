// What a download shows its user. The download dialog and the command-line
// flasher implement it; HeadlessView stands in for tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>

#include "engine/download_host.h"

namespace tamrisk {

class DownloadView {
public:
    virtual ~DownloadView() = default;

    virtual void SetStatusText(const std::string& text) = 0;
    // The range always starts at 0; values arrive clamped into it.
    virtual void SetProgressRange(std::int32_t maximum) = 0;
    virtual void SetProgress(std::int32_t value) = 0;
    // The plain message box; returns when the user has closed it. Replies
    // and ticks may be handled (re-entrantly) before it returns.
    virtual void ShowMessage(const std::string& text) = 0;
    // The time-out prompt; Retry only when the user chose Retry.
    virtual PromptAnswer AskRetryOrCancel() = 0;
    // Closes every open time-out prompt without an answer (see
    // DownloadHost::ClosePrompt).
    virtual void ClosePrompt() {}

    // Around the modal showing of a download: a window shows itself before
    // and hides after.
    virtual void BeginShowing() {}
    virtual void EndShowing() {}
    // The output port of a download has opened.
    virtual void OutputOpened() {}
};

}  // namespace tamrisk
