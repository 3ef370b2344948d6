// A download runner with no window: status and progress go nowhere,
// messages are kept, and the time-out prompt is answered with Cancel.
#pragma once

#include <string>
#include <vector>

#include "binding/download_runner.h"

namespace tamrisk::bench {

class BenchRunner final : public DownloadRunner {
public:
    std::vector<std::string> messages;
    int prompts = 0;

    void SetStatusText(const std::string&) override {}
    void SetProgressRange(std::int32_t maximum) override { progress_.SetRange(maximum); }
    void SetProgress(std::int32_t value) override { progress_.Set(value); }
    std::int32_t Progress() const override { return progress_.Value(); }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    PromptAnswer AskRetryOrCancel() override {
        ++prompts;
        return PromptAnswer::Cancel;
    }

    bool Completed() const { return Protocol().HowItEnded() == Ending::Complete; }

private:
    ClampedProgress progress_;
};

}  // namespace tamrisk::bench
