// Binds the download protocol to the system's MIDI services and a Windows
// message loop: a message-only window receives the ports' notifications,
// the retry timer is the window's WM_TIMER, and the modal showing, the
// message boxes and the time-out prompt all run on the one thread that made
// the runner. The counterpart of the Qt runner, with the same interface.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "binding/download_view.h"
#include "binding/win32/message_window.h"
#include "engine/download_host.h"
#include "engine/download_protocol.h"
#include "midi/ports/notification_router.h"

namespace tamrisk {

class DownloadRunner final : private DownloadHost {
public:
    static constexpr int kRetryPeriodMs = 3000;

    explicit DownloadRunner(DownloadView& view);
    ~DownloadRunner() override;
    DownloadRunner(const DownloadRunner&) = delete;
    DownloadRunner& operator=(const DownloadRunner&) = delete;

    // Runs one download to its end and returns how it ended; throws
    // SetupFailure before anything is shown when the file or a port cannot be
    // opened.
    Ending StartDownload(std::int32_t inPort, std::int32_t outPort, const std::string& fileName);
    // Asks for the product information only (see DownloadProtocol::StartProbe).
    Ending StartProbe(std::int32_t inPort, std::int32_t outPort, const std::string& fileName);

    const DownloadProtocol& Protocol() const { return protocol_; }
    const DownloadPorts& Ports() const { return ports_; }
    bool TimerActive() const { return timerActive_; }
    bool Showing() const { return showing_; }
    std::int32_t Progress() const override { return progress_.Value(); }
    std::int32_t ProgressMaximum() const { return progress_.Maximum(); }
    // The window the notifications and the timer go through.
    HWND WindowHandle() const { return window_.WindowHandle(); }

    // Ends a running download as the user's Cancel does.
    void CancelDownload();
    // Ends a running download and runs its closing step at once, not once
    // control is back in the modal loop: for the session's end, after which
    // the system may end the process at any moment. The modal loop still
    // ends as for any other end.
    void EndNow();
    // At each closing step, waits up to `timeoutMs` for the frames sent to
    // leave the process before the ports close (a program about to exit).
    void DrainBeforeClosing(unsigned timeoutMs) { drainMs_ = timeoutMs; }

    // Tests only: a shorter retry period; the shipped programs never call it.
    void SetRetryPeriodForTesting(int milliseconds) { periodMs_ = milliseconds; }
    void TickForTesting() { OnTimerTick(); }
    void TimerOnForTesting() { TimerOn(); }
    void TimerOffForTesting() { TimerOff(); }

private:
    class Replies;

    // DownloadHost: the view's part goes to the view.
    void SetStatusText(const std::string& text) override { view_.SetStatusText(text); }
    void SetProgressRange(std::int32_t maximum) override;
    void SetProgress(std::int32_t value) override;
    void ShowMessage(const std::string& text) override { view_.ShowMessage(text); }
    PromptAnswer AskRetryOrCancel() override { return view_.AskRetryOrCancel(); }
    void ClosePrompt() override { view_.ClosePrompt(); }
    void EndDownload() override;
    void ShowModal() override;
    void TimerOn() override;
    void TimerOff() override;
    bool SendFrame(const std::uint8_t* frame, std::int32_t length) override;
    void OpenInputPort(std::int32_t inPort) override;
    void OpenOutputPort(std::int32_t outPort) override;
    void ClosePortsAndStopTimer() override;

    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void ArmSystemTimer(int milliseconds);
    void StopSystemTimer();
    void OnSystemTimer();  // WM_TIMER: the period's end, or the rest of it to wait
    void OnTimerTick();    // the period has ended

    DownloadView& view_;
    ClampedProgress progress_;
    DownloadProtocol protocol_{*this};
    MessageWindow window_;
    DownloadPorts ports_;
    std::unique_ptr<Replies> replies_;
    NotificationRouter router_;
    int periodMs_ = kRetryPeriodMs;
    bool timerActive_ = false;
    bool showing_ = false;
    bool endRequested_ = false;
    unsigned timerGeneration_ = 0;  // changes whenever a period is cut short
    ULONGLONG periodStart_ = 0;     // GetTickCount64 at the running period's start
    int armedMs_ = 0;               // the system's timer's interval; 0 when it is not set
    unsigned drainMs_ = 0;
};

}  // namespace tamrisk
