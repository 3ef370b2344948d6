#include "tools/flash_cli/port_wait.h"

#include <QEventLoop>
#include <QTimer>

#include "binding/qt_notification_window.h"

namespace tamrisk::cli {

PortWait::Result PortWait::Run(const Check& check, int seconds) {
    if (interrupted_) return Result::Interrupted;
    if (check()) return Result::Found;

    QEventLoop loop;
    Result result = Result::Found;
    QtNotificationWindow announcements([&](mm::UINT message, mm::DWORD_PTR, mm::DWORD_PTR) {
        if (message == mm::MM_PORTSCHANGED && loop.isRunning() && check()) loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        result = Result::TimedOut;
        loop.quit();
    });
    mm::midiWatchPorts(&announcements);
    // A port that came between the first look and the watch is announced to
    // nobody: look once more with the watch in place.
    if (!check()) {
        if (seconds >= 0) deadline.start(seconds * 1000);
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
        if (interrupted_) result = Result::Interrupted;
    }
    mm::midiWatchPorts(nullptr);
    return result;
}

void PortWait::Interrupt() {
    interrupted_ = true;
    if (loop_ != nullptr) loop_->quit();
}

}  // namespace tamrisk::cli
