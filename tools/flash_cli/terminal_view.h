// How a download shows on the terminal: one updating line when standard
// output is a terminal, plain lines when it is a file or a pipe.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "tools/flash_cli/cli_view.h"
#include "tools/flash_cli/host_events.h"
#include "tools/flash_cli/progress_line.h"

namespace tamrisk::cli {

class TerminalView final : public CliView {
public:
    // Milliseconds from any fixed start.
    using Clock = std::function<std::int64_t()>;
    // Plain output shows a status text at most this often, and the last one.
    static constexpr std::int64_t kPlainStatusMs = 1000;

    struct Options {
        bool updatingLine = false;
        bool verbose = false;  // plain output: every status text
        Clock clock;           // empty: a monotonic clock
        std::FILE* out = stdout;
        std::FILE* err = stderr;
    };
    explicit TerminalView(bool updatingLine);
    explicit TerminalView(Options options);

    bool UpdatingLine() const { return options_.updatingLine; }
    void Status(const std::string& text) override;
    void Progress(std::int32_t value, std::int32_t maximum, std::int32_t currentBlock,
                  std::int32_t blockCount) override;
    void Silence(int resends) override;
    void Line(const std::string& text, bool error = false) override;
    // Indented below the error it explains.
    void Reason(const std::string& text) override;
    void Prompt(const std::string& text) override;
    void EndPrompt(bool answered) override;
    void AutomaticAnswer(const std::string& prompt, int retry, int retries) override;
    void Probed(const ProbeReport& report) override;
    void Exit(int code) override;
    // Shows a status text held back by the plain output's pace.
    void ShowHeldStatus();

private:
    void Draw(bool force);
    void EndUpdatingLine();
    void PlainStatus(const std::string& text);

    Options options_;
    bool lineOpen_ = false;
    bool promptOpen_ = false;  // a prompt waits for its answer on this line
    ProgressSnapshot snapshot_;
    std::string lastPlain_;
    std::string held_;  // a plain status text not yet shown
    bool holding_ = false;
    std::int64_t plainShownAt_ = 0;
    bool plainShown_ = false;
    SingleShotTimer heldTimer_{[this] { ShowHeldStatus(); }};
    // The rate's clock: the last acknowledgement, and whether a silence
    // came since, which keeps that block out of the measure.
    bool timing_ = false;
    std::int64_t lastAckAt_ = 0;
    std::int64_t lastAcknowledged_ = 0;
    bool stalled_ = false;
    std::int64_t drawnAt_ = -1;  // when the line was last drawn, on the monotonic clock
};

}  // namespace tamrisk::cli
