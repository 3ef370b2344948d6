#include "binding/win32/download_runner.h"

#include "trace/trace_texts.h"

namespace tamrisk {
namespace {

constexpr UINT_PTR kRetryTimerId = 1;
// A tick handed from WM_TIMER to the protocol, its wParam the timer's
// generation; and a wake-up for the modal loop after an end was asked for.
constexpr UINT kTickMessage = WM_APP + 1;
constexpr UINT kWakeMessage = WM_APP + 2;

}  // namespace

// The routing's view of the runner: received buffers go to the protocol.
class DownloadRunner::Replies : public ReplyTarget {
public:
    explicit Replies(DownloadRunner& runner) : runner_(runner) {}
    void ProcessReply(const std::uint8_t* bytes, std::uint32_t count) override {
        runner_.protocol_.ProcessReply(bytes, count);
    }
    void ShowMessage(const std::string& text) override { runner_.ShowMessage(text); }
    void AbortDownload() override { runner_.protocol_.EndDownload(Ending::BufferFailed); }

private:
    DownloadRunner& runner_;
};

DownloadRunner::DownloadRunner(DownloadView& view)
    : view_(view),
      window_([this](UINT message, WPARAM wParam, LPARAM lParam) {
          return OnMessage(message, wParam, lParam);
      }),
      ports_(window_, [this](const std::string& text) { ShowMessage(text); }),
      replies_(std::make_unique<Replies>(*this)),
      router_(ports_, *replies_) {}

DownloadRunner::~DownloadRunner() {
    if (ports_.MidiIn() != nullptr) ports_.CloseInputPort();
    if (ports_.MidiOut() != nullptr) ports_.CloseOutputPort();
    StopSystemTimer();
}

Ending DownloadRunner::StartDownload(std::int32_t inPort, std::int32_t outPort,
                                     const std::string& fileName) {
    return protocol_.StartDownload(inPort, outPort, fileName);
}

Ending DownloadRunner::StartProbe(std::int32_t inPort, std::int32_t outPort,
                                  const std::string& fileName) {
    return protocol_.StartProbe(inPort, outPort, fileName);
}

void DownloadRunner::CancelDownload() {
    if (protocol_.Open()) protocol_.EndDownload();
}

void DownloadRunner::EndNow() {
    if (!protocol_.Open()) return;
    protocol_.EndDownload();
    // The closing step that the modal loop runs later finds nothing open.
    protocol_.RunClosingStep();
    DebugTrace(trace_texts::kEndedAtOnce);
}

void DownloadRunner::EndDownload() {
    // Takes effect once control is back in the modal loop itself; a message
    // box open at the time keeps running until the user closes it. A request
    // made while not showing has nothing to end and is forgotten.
    if (!showing_) return;
    endRequested_ = true;
    ::PostMessageA(window_.WindowHandle(), kWakeMessage, 0, 0);
}

void DownloadRunner::SetProgressRange(std::int32_t maximum) {
    progress_.SetRange(maximum);
    view_.SetProgressRange(progress_.Maximum());
}

void DownloadRunner::SetProgress(std::int32_t value) {
    progress_.Set(value);
    view_.SetProgress(progress_.Value());
}

// The modal showing: returns once an end was asked for after the loop
// started (or the program is told to quit) and the closing step ran.
void DownloadRunner::ShowModal() {
    view_.BeginShowing();
    showing_ = true;
    endRequested_ = false;
    MSG message{};
    while (!endRequested_) {
        const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT ends the showing and stays for the program's own loop.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) break;  // nothing left to wait on
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    showing_ = false;
    endRequested_ = false;
    protocol_.RunClosingStep();
    view_.EndShowing();
}

// Every reply restarts the period. Killing and setting the system's timer
// for each would cost two calls to the window system a block (under Wine a
// round trip to its server each), so the system's timer is left as it is:
// the period is kept here, and a WM_TIMER that comes before the period's end
// sets the system's timer for the rest of it. A period still ends exactly
// one period after its start.
void DownloadRunner::TimerOn() {
    if (timerActive_) return;
    ++timerGeneration_;
    timerActive_ = true;
    periodStart_ = ::GetTickCount64();
    if (armedMs_ == 0) ArmSystemTimer(periodMs_);
}

void DownloadRunner::TimerOff() {
    ++timerGeneration_;
    timerActive_ = false;  // the system's timer goes at its next WM_TIMER
}

void DownloadRunner::ArmSystemTimer(int milliseconds) {
    const UINT interval = static_cast<UINT>(milliseconds > 0 ? milliseconds : 0);
    if (::SetTimer(window_.WindowHandle(), kRetryTimerId, interval, nullptr) != 0) {
        armedMs_ = milliseconds > 0 ? milliseconds : 1;
    } else {
        armedMs_ = 0;
        timerActive_ = false;
        DebugTrace(trace_texts::kSetTimer + LastErrorText());
    }
}

void DownloadRunner::StopSystemTimer() {
    if (armedMs_ != 0) ::KillTimer(window_.WindowHandle(), kRetryTimerId);
    armedMs_ = 0;
}

void DownloadRunner::OnSystemTimer() {
    if (!timerActive_) {
        StopSystemTimer();
        return;
    }
    const ULONGLONG elapsed = ::GetTickCount64() - periodStart_;
    const auto period = static_cast<ULONGLONG>(periodMs_);
    // The system's clock and timers step by up to a tick of its own (about
    // 16 ms): a WM_TIMER within that of the end is the end.
    constexpr ULONGLONG kClockStep = 16;
    if (elapsed + kClockStep < period) {
        ArmSystemTimer(static_cast<int>(period - elapsed));
        return;
    }
    periodStart_ = ::GetTickCount64();
    if (armedMs_ != periodMs_) ArmSystemTimer(periodMs_);
    OnTimerTick();
}

void DownloadRunner::OnTimerTick() {
    // The protocol may open the time-out prompt, whose own loop would deliver
    // further WM_TIMERs into this one: it runs from a posted message instead.
    // A tick that was overtaken by a restart of the period is dropped.
    ::PostMessageA(window_.WindowHandle(), kTickMessage, timerGeneration_, 0);
}

bool DownloadRunner::SendFrame(const std::uint8_t* frame, std::int32_t length) {
    return ports_.SendFrame(frame, length);
}

void DownloadRunner::OpenInputPort(std::int32_t inPort) {
    ports_.OpenInputPort(inPort);
}

void DownloadRunner::OpenOutputPort(std::int32_t outPort) {
    ports_.OpenOutputPort(outPort);
    view_.OutputOpened();
}

void DownloadRunner::ClosePortsAndStopTimer() {
    if (drainMs_ > 0 && ports_.MidiOut() != nullptr) ports_.DrainOutput(drainMs_);
    if (ports_.MidiIn() != nullptr) ports_.CloseInputPort();
    if (ports_.MidiOut() != nullptr) ports_.CloseOutputPort();
    TimerOff();
    StopSystemTimer();
}

bool DownloadRunner::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam != kRetryTimerId) return false;
            OnSystemTimer();
            return true;
        case kTickMessage:
            if (static_cast<unsigned>(wParam) == timerGeneration_ && timerActive_) {
                protocol_.TimerTimer();
            }
            return true;
        case kWakeMessage:
            return true;  // the modal loop looks at its flag again
        default:
            // The ports' notifications; what the routing does not claim goes
            // to the default procedure.
            return router_.WndProc(message, static_cast<mm::DWORD_PTR>(wParam),
                                   static_cast<mm::DWORD_PTR>(lParam));
    }
}

}  // namespace tamrisk
