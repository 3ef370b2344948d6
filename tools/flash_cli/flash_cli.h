// The download host of the command-line flasher: the runner's ports, timer
// and modal loop with a terminal in place of the window.
#pragma once

#include <string>

#include "binding/download_runner.h"
#include "engine/download_host.h"
#include "tools/flash_cli/exit_codes.h"
#include "tools/flash_cli/line_reader.h"
#include "tools/flash_cli/cli_view.h"

namespace tamrisk::cli {

// The exit code for how a download ended (None: ended from outside).
int ExitCodeFor(Ending ending);

class FlashCli final : public DownloadRunner {
public:
    // `interactive`: ask the time-out prompt on the terminal; otherwise answer
    // Retry `retries` times in all, then Cancel.
    FlashCli(CliView& view, bool interactive, int retries);

    // Runs the download of `fileName`, shown with the file's facts once it
    // is loaded; throws SetupFailure as StartDownload does.
    void Download(std::int32_t inPort, std::int32_t outPort, const std::string& fileName);
    // Asks the device for its product information only and shows what it
    // reports; `fileName` may be empty.
    void Probe(std::int32_t inPort, std::int32_t outPort, const std::string& fileName);

    Ending HowItEnded() const { return Protocol().HowItEnded(); }
    // Ends a running download at the user's wish (an interrupt).
    void Interrupt();

    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::int32_t maximum) override;
    void SetProgress(std::int32_t value) override;
    std::int32_t Progress() const override { return progress_.Value(); }
    void ShowMessage(const std::string& text) override;
    PromptAnswer AskRetryOrCancel() override;
    // Warns of other programs connected to the device's input.
    void OpenOutputPort(std::int32_t outPort) override;
    // Lets the last frames leave before the ports close.
    void ClosePortsAndStopTimer() override;

private:
    CliView& view_;
    std::string fileName_;
    bool fileShown_ = false;
    ClampedProgress progress_;
    LineReader stdin_{0};
    bool interactive_;
    int retriesLeft_;
    int retries_;
};

}  // namespace tamrisk::cli
