// Binds the download protocol to the MIDI layer and Qt's event loop: the
// retry timer, the ports, the notification routing and the modal showing.
// The download dialog and the command-line flasher derive from it and add
// how status, progress, messages and the time-out prompt reach the user.
#pragma once

#include <QTimer>
#include <memory>
#include <string>

#include "binding/qt_notification_window.h"
#include "engine/download_host.h"
#include "engine/download_protocol.h"
#include "midi/ports/notification_router.h"

class QEventLoop;

namespace tamrisk {

// Not a QObject itself, so that a QDialog can derive from it too.
class DownloadRunner : public DownloadHost {
public:
    static constexpr int kRetryPeriodMs = 3000;

    DownloadRunner();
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

    // Ends a running download as the user's Cancel does.
    void CancelDownload();
    // Waits until the frames sent have left the process.
    void DrainOutput(unsigned timeoutMs) { ports_.DrainOutput(timeoutMs); }

    // Tests only: a shorter retry period; the shipped programs never call it.
    void SetRetryPeriodForTesting(int milliseconds);

    // DownloadHost: what the runner provides itself.
    void EndDownload() override;
    void ShowModal() override;
    void TimerOn() override;
    void TimerOff() override;
    bool SendFrame(const std::uint8_t* frame, std::int32_t length) override;
    void OpenInputPort(std::int32_t inPort) override;
    void OpenOutputPort(std::int32_t outPort) override;
    void ClosePortsAndStopTimer() override;

protected:
    // The modal showing's loop: returns once an end was asked for after the
    // loop started (or the application quits) and the closing step ran.
    // Subclasses wrap it with showing and hiding their window.
    void RunModalLoop();
    // Notifications the routing does not handle; the dialog passes them on.
    virtual void UnhandledNotification(mm::UINT message, mm::DWORD_PTR param);

private:
    class Replies;
    void OnNotification(mm::UINT message, mm::DWORD_PTR handle, mm::DWORD_PTR param);
    void OnTimerTick();

    DownloadProtocol protocol_{*this};
    QtNotificationWindow window_;
    DownloadPorts ports_;
    std::unique_ptr<Replies> replies_;
    NotificationRouter router_;
    QTimer timer_;
    QEventLoop* loop_ = nullptr;
    unsigned timerGeneration_ = 0;  // changes whenever a period is cut short
};

}  // namespace tamrisk
