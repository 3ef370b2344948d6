// The download runner with a window that only takes notes: messages and
// prompts are recorded, the prompt is answered by a script.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "binding/download_runner.h"

namespace tamrisk::reliability {

class RecordingRunner : public DownloadRunner {
public:
    std::vector<std::string> messages;
    int prompts = 0;
    std::function<PromptAnswer()> answer = [] { return PromptAnswer::Cancel; };

    void SetStatusText(const std::string&) override {}
    void SetProgressRange(std::int32_t maximum) override { progress_.SetRange(maximum); }
    void SetProgress(std::int32_t value) override { progress_.Set(value); }
    std::int32_t Progress() const override { return progress_.Value(); }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    PromptAnswer AskRetryOrCancel() override {
        ++prompts;
        return answer();
    }
    void Trace(std::string_view) override {}
    void TraceHexDump(const std::uint8_t*, std::size_t) override {}

private:
    ClampedProgress progress_;
};

}  // namespace tamrisk::reliability
