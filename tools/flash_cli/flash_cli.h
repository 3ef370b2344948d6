// The command-line flasher: a download runner with the terminal as its view.
#pragma once

#include <string>

#include "binding/download_view.h"
#include "engine/download_ending.h"
#include "flash_cli_runner.h"
#include "tools/flash_cli/cli_view.h"
#include "tools/flash_cli/exit_codes.h"
#include "tools/flash_cli/line_reader.h"

namespace tamrisk::cli {

// The exit code for how a download ended (None: ended from outside).
int ExitCodeFor(Ending ending);

class FlashCli final : private DownloadView {
public:
    // `interactive`: ask the time-out prompt on the terminal; otherwise answer
    // Retry `retries` times in all, then Cancel.
    FlashCli(CliView& view, bool interactive, int retries);

    // Runs the download of `fileName`, shown with the file's facts once it
    // is loaded, and returns how it ended; throws SetupFailure when the file
    // or a port cannot be opened.
    Ending Download(std::int32_t inPort, std::int32_t outPort, const std::string& fileName);
    // Asks the device for its product information only and shows what it
    // reports; `fileName` may be empty. Returns how it ended.
    Ending Probe(std::int32_t inPort, std::int32_t outPort, const std::string& fileName);

    Ending HowItEnded() const { return runner_.Protocol().HowItEnded(); }
    DownloadRunner& Runner() { return runner_; }
    const DownloadRunner& Runner() const { return runner_; }
    // The output port's name, for the reason below a failed send.
    void NameOutput(std::string name) { outputName_ = std::move(name); }
    // Ends a running download at the user's wish (an interrupt).
    void Interrupt();

private:
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::int32_t maximum) override;
    void SetProgress(std::int32_t value) override;
    void ShowMessage(const std::string& text) override;
    PromptAnswer AskRetryOrCancel() override;
    void ClosePrompt() override;
    // Warns of other programs connected to the device's input.
    void OutputOpened() override;

    CliView& view_;
    std::string fileName_;
    std::string outputName_;
    bool fileShown_ = false;
    LineReader stdin_{0};
    bool interactive_;
    int retriesLeft_;
    int retries_;
    DownloadRunner runner_{*this};
};

}  // namespace tamrisk::cli
