// A download host without window, ports or real clock: it records what the
// protocol asks of it, runs a hand-cranked 3000 ms timer and a scripted
// device, and lets message boxes and the time-out prompt run a script while
// they are "open", as nested event loops do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/download_host.h"
#include "engine/download_protocol.h"

namespace tamrisk::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::int64_t kPeriodMs = 3000;

struct SentFrame {
    Bytes bytes;
    std::int64_t at;  // clock in ms when it went out
};

// Answers every frame it receives: the product information request with the
// three circuit types at positions 5, 6 and 7, everything else with an
// acknowledgement. `silent` may drop answers.
struct ScriptedDevice {
    std::uint8_t circuitTypes[3] = {0, 0, 0};
    std::function<bool(const Bytes& frame, std::size_t index)> silent;

    std::optional<Bytes> Answer(const Bytes& frame, std::size_t index) const;
};

class FakeHost : public DownloadHost {
public:
    DownloadProtocol* protocol = nullptr;

    // --- scripts ---------------------------------------------------------
    // What happens while the dialog is shown; RunDevice() when empty.
    std::function<void()> modal;
    // Runs while a message box is open, with its text.
    std::function<void(const std::string& text)> onMessage;
    // Runs while the time-out prompt is open and gives the answer; Cancel when empty.
    std::function<PromptAnswer(int promptIndex)> onPrompt;
    // Whether send attempt `attempt` (0-based, counting failures) succeeds.
    std::function<bool(std::size_t attempt)> sendSucceeds;
    std::optional<std::string> failInputOpen;
    std::optional<std::string> failOutputOpen;
    ScriptedDevice device;

    // --- records -----------------------------------------------------------
    std::vector<std::string> statuses;
    std::vector<std::int32_t> progressValues;  // after each SetProgress, clamped
    std::vector<SentFrame> frames;             // successful sends only
    std::size_t sendAttempts = 0;
    std::vector<std::string> messages;
    std::vector<std::int64_t> prompts;       // clock at each prompt
    std::vector<std::int64_t> promptCloses;  // clock at each ClosePrompt
    int promptsOpen = 0;
    std::vector<std::string> traces;
    std::size_t dumps = 0;
    std::vector<std::string> opened;  // "in N", "out N" in order
    int endRequests = 0;
    int showModalCalls = 0;
    int closingSteps = 0;
    bool modalLeftWithoutEnd = false;
    // Faults the invariants look for.
    int sentAfterEnd = 0;        // frames handed over once an end was asked
    int timerOnAfterEnd = 0;     // timer started once an end was asked
    int sentWhileClosed = 0;     // frames handed to a closed output port
    int timerOnWhileClosed = 0;  // timer started with the ports closed
    int timerStarts = 0;         // stopped -> running transitions
    bool nestedTooDeep = false;  // message boxes opened inside each other without end

    // --- clock ---------------------------------------------------------------
    std::int64_t now = 0;
    bool timerRunning = false;
    std::int64_t nextTick = 0;

    // Moves the clock on by `ms`, ticking at every period end on the way.
    void Advance(std::int64_t ms);
    // Hands the device's bytes to the protocol as one returned buffer.
    void Deliver(const Bytes& reply);
    // Lets the device answer every frame not yet answered, and the clock run
    // while it is silent, until an end was asked for.
    void RunDevice(int maxSteps = 100000);
    // The application is told to terminate while the dialog is shown.
    void Terminate();
    // Forgets the records (not the clock or the scripts) before a next download.
    void ClearRecords();

    bool InputOpen() const { return inputOpen_; }
    bool OutputOpen() const { return outputOpen_; }
    std::int32_t ProgressMaximum() const { return progress_.Maximum(); }

    // --- DownloadHost ----------------------------------------------------------
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::int32_t maximum) override;
    void SetProgress(std::int32_t value) override;
    std::int32_t Progress() const override;
    void ShowMessage(const std::string& text) override;
    PromptAnswer AskRetryOrCancel() override;
    void ClosePrompt() override;
    void EndDownload() override;
    void ShowModal() override;
    void TimerOn() override;
    void TimerOff() override;
    bool SendFrame(const std::uint8_t* frame, std::int32_t length) override;
    void OpenInputPort(std::int32_t inPort) override;
    void OpenOutputPort(std::int32_t outPort) override;
    void ClosePortsAndStopTimer() override;
    void Trace(std::string_view line) override;
    void TraceHexDump(const std::uint8_t* bytes, std::size_t count) override;

private:
    ClampedProgress progress_;
    bool inputOpen_ = false;
    bool outputOpen_ = false;
    bool endRequested_ = false;  // the showing's own flag, forgotten when shown
    bool afterEnd_ = false;      // an end was asked during this download
    std::size_t answered_ = 0;   // frames the device has seen
    int messageDepth_ = 0;
};

}  // namespace tamrisk::testing
