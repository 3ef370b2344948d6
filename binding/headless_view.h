// A view without a window, for tests and benchmarks: messages are kept, the
// time-out prompt is answered by `answer` (Cancel unless told otherwise).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "binding/download_view.h"

namespace tamrisk {

class HeadlessView : public DownloadView {
public:
    std::vector<std::string> messages;
    std::vector<std::string> statusTexts;  // only with keepStatusTexts
    bool keepStatusTexts = false;
    int prompts = 0;
    int promptCloses = 0;
    int showings = 0;
    // Runs while a message is "open", as the real box's nested loop would.
    std::function<void()> whileMessageOpen;
    std::function<PromptAnswer()> answer = [] { return PromptAnswer::Cancel; };

    void SetStatusText(const std::string& text) override {
        if (keepStatusTexts) statusTexts.push_back(text);
    }
    void SetProgressRange(std::int32_t) override {}
    void SetProgress(std::int32_t) override {}
    void ShowMessage(const std::string& text) override {
        messages.push_back(text);
        if (whileMessageOpen) whileMessageOpen();
    }
    PromptAnswer AskRetryOrCancel() override {
        ++prompts;
        return answer();
    }
    void ClosePrompt() override { ++promptCloses; }
    void BeginShowing() override { ++showings; }
};

}  // namespace tamrisk
