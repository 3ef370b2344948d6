#include "binding/download_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

namespace tamrisk {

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
      window_([this](mm::UINT message, mm::DWORD_PTR handle, mm::DWORD_PTR param) {
          OnNotification(message, handle, param);
      }),
      ports_(window_, [this](const std::string& text) { ShowMessage(text); }),
      replies_(std::make_unique<Replies>(*this)),
      router_(ports_, *replies_) {
    // Qt's default coarse timers may tick up to 5 % early.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kRetryPeriodMs);
    QObject::connect(&timer_, &QTimer::timeout, &window_, [this] { OnTimerTick(); });
}

DownloadRunner::~DownloadRunner() {
    if (ports_.MidiIn() != nullptr) ports_.CloseInputPort();
    if (ports_.MidiOut() != nullptr) ports_.CloseOutputPort();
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

void DownloadRunner::SetRetryPeriodForTesting(int milliseconds) {
    timer_.setInterval(milliseconds);
}

void DownloadRunner::EndDownload() {
    // Takes effect once control is back in the modal loop itself; a message
    // box open at the time keeps running until the user closes it. A request
    // made while not showing has nothing to end and is forgotten.
    if (loop_ != nullptr) loop_->quit();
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
// started (or the application quits) and the closing step ran.
void DownloadRunner::ShowModal() {
    view_.BeginShowing();
    QEventLoop loop;
    loop_ = &loop;
    // The loop also ends when the application is told to quit.
    loop.exec();
    loop_ = nullptr;
    protocol_.RunClosingStep();
    view_.EndShowing();
}

void DownloadRunner::TimerOn() {
    if (timer_.isActive()) return;
    ++timerGeneration_;
    timer_.start();
}

void DownloadRunner::TimerOff() {
    ++timerGeneration_;
    timer_.stop();
}

void DownloadRunner::OnTimerTick() {
    // Qt does not fire a timer again while its own handler runs, so the
    // protocol (which may open the time-out prompt) runs outside it. A tick
    // that was overtaken by a restart of the period is dropped.
    const unsigned generation = timerGeneration_;
    QMetaObject::invokeMethod(
        &window_,
        [this, generation] {
            if (generation == timerGeneration_ && timer_.isActive()) protocol_.TimerTimer();
        },
        Qt::QueuedConnection);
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
}

void DownloadRunner::OnNotification(mm::UINT message, mm::DWORD_PTR handle, mm::DWORD_PTR param) {
    // What the routing does not claim has no handler here.
    router_.WndProc(message, handle, param);
}

}  // namespace tamrisk
