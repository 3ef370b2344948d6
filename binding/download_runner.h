// Binds the download protocol to the MIDI layer and Qt's event loop: the
// retry timer, the ports, the notification routing and the modal showing.
// Its owner (the download dialog, the command-line flasher) hands it the
// view through which status, progress, messages and the time-out prompt
// reach the user.
#pragma once

#include <QTimer>
#include <memory>
#include <string>

#include "binding/download_view.h"
#include "binding/qt_notification_window.h"
#include "engine/download_host.h"
#include "engine/download_protocol.h"
#include "midi/ports/notification_router.h"

class QEventLoop;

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
    bool TimerActive() const { return timer_.isActive(); }
    bool Showing() const { return loop_ != nullptr; }
    std::int32_t Progress() const override { return progress_.Value(); }
    std::int32_t ProgressMaximum() const { return progress_.Maximum(); }

    // Ends a running download as the user's Cancel does.
    void CancelDownload();
    // At each closing step, waits up to `timeoutMs` for the frames sent to
    // leave the process before the ports close (a program about to exit).
    void DrainBeforeClosing(unsigned timeoutMs) { drainMs_ = timeoutMs; }

    // Tests only: a shorter retry period; the shipped programs never call it.
    void SetRetryPeriodForTesting(int milliseconds);
    // Tests only: a tick of the timer, and the timer switched as the protocol
    // switches it, each at a moment of the test's choice.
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

    void OnNotification(mm::UINT message, mm::DWORD_PTR handle, mm::DWORD_PTR param);
    void OnTimerTick();

    DownloadView& view_;
    ClampedProgress progress_;
    DownloadProtocol protocol_{*this};
    QtNotificationWindow window_;
    DownloadPorts ports_;
    std::unique_ptr<Replies> replies_;
    NotificationRouter router_;
    QTimer timer_;
    QEventLoop* loop_ = nullptr;
    unsigned timerGeneration_ = 0;  // changes whenever a period is cut short
    unsigned drainMs_ = 0;
};

}  // namespace tamrisk
