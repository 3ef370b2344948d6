// What a download needs of its window and platform. The download runner
// implements it over Qt's event loop and the MIDI layer (passing the view's
// part to the dialog or the terminal); the protocol tests use a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trace/debug_trace.h"

namespace tamrisk {

enum class PromptAnswer { Retry, Cancel };

class DownloadHost {
public:
    virtual ~DownloadHost() = default;

    virtual void SetStatusText(const std::string& text) = 0;
    // The range always starts at 0; values are clamped into it.
    virtual void SetProgressRange(std::int32_t maximum) = 0;
    virtual void SetProgress(std::int32_t value) = 0;
    virtual std::int32_t Progress() const = 0;

    // The plain message box; returns when the user has closed it. Replies
    // and ticks may be handled (re-entrantly) before it returns.
    virtual void ShowMessage(const std::string& text) = 0;
    // The time-out prompt; Retry only when the user chose Retry.
    virtual PromptAnswer AskRetryOrCancel() = 0;
    // Closes every time-out prompt that is open, without an answer: the
    // dialogue went on (or ended) while it was open. Each AskRetryOrCancel
    // then returns soon; what it returns is not used.
    virtual void ClosePrompt() {}

    // Asks the modal showing to end; returns at once. The showing ends when
    // control is back in its own loop, which then calls
    // DownloadProtocol::RunClosingStep(). A request made while not shown is
    // forgotten by the next showing.
    virtual void EndDownload() = 0;
    // Returns only when the download has ended and its closing step ran.
    virtual void ShowModal() = 0;

    // 3000 ms periodic timer calling DownloadProtocol::TimerTimer().
    // On while running: no effect. Off then on: a full period anew.
    virtual void TimerOn() = 0;
    virtual void TimerOff() = 0;

    // Sends one frame on the output port. On failure it has already traced
    // and shown texts::kUnableToPrepareHeader or texts::kUnableToSendMessage.
    virtual bool SendFrame(const std::uint8_t* frame, std::int32_t length) = 0;

    // Each throws SetupFailure with its own user text.
    virtual void OpenInputPort(std::int32_t inPort) = 0;
    virtual void OpenOutputPort(std::int32_t outPort) = 0;
    // Resets and closes the input port if open, closes the output port if
    // open, switches the timer off.
    virtual void ClosePortsAndStopTimer() = 0;

    virtual void Trace(std::string_view line) { DebugTrace(line); }
    virtual void TraceHexDump(const std::uint8_t* bytes, std::size_t count) {
        tamrisk::TraceHexDump(bytes, count);
    }
};

// A progress value with its range, clamped, for hosts without a gauge.
class ClampedProgress {
public:
    void SetRange(std::int32_t maximum) {
        maximum_ = maximum < 0 ? 0 : maximum;
        Set(value_);
    }
    void Set(std::int32_t value) { value_ = value < 0 ? 0 : (value > maximum_ ? maximum_ : value); }
    std::int32_t Value() const { return value_; }
    std::int32_t Maximum() const { return maximum_; }

private:
    std::int32_t value_ = 0;
    std::int32_t maximum_ = 100;
};

}  // namespace tamrisk
