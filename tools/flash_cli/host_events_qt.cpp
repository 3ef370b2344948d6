/*
 * Puts the host's event pieces on Qt: each State owns the Qt object that does the work, and the
 * public methods pass their calls on to it. Timer ticks, port changes and input come back through
 * the functions given at construction. They are called from the event loop, so nothing arrives
 * while no loop is running.
 */
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>

#include "binding/qt_notification_window.h"
#include "binding/termination_signals.h"
#include "tools/flash_cli/host_events.h"

namespace tamrisk::cli {

struct HostApplication::State {
    QCoreApplication app;
    // QCoreApplication keeps the reference to argc, so the caller's argc and argv must outlive
    // this State.
    State(int& argc, char** argv) : app(argc, argv) {}
};

HostApplication::HostApplication(int& argc, char** argv) {
    // A reader that went away ends a write with an error, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    state_ = std::make_unique<State>(argc, argv);
    QCoreApplication::setApplicationName("tamrisk-flash-cli");
}

HostApplication::~HostApplication() = default;

struct EventLoop::State {
    QEventLoop loop;
};

EventLoop::EventLoop() : state_(std::make_unique<State>()) {}
EventLoop::~EventLoop() = default;
void EventLoop::Run() {
    state_->loop.exec();
}
// Counts only for a loop already running: exec clears an earlier quit when it starts.
void EventLoop::Quit() {
    state_->loop.quit();
}
bool EventLoop::Running() const {
    return state_->loop.isRunning();
}

struct SingleShotTimer::State {
    QTimer timer;
};

SingleShotTimer::SingleShotTimer(std::function<void()> fired) : state_(std::make_unique<State>()) {
    state_->timer.setSingleShot(true);
    // No receiver object is named, so the connection lasts exactly as long as the timer in the
    // State.
    QObject::connect(&state_->timer, &QTimer::timeout, std::move(fired));
}

SingleShotTimer::~SingleShotTimer() = default;
void SingleShotTimer::Start(int milliseconds) {
    state_->timer.start(milliseconds);
}
void SingleShotTimer::Stop() {
    state_->timer.stop();
}

struct PortAnnouncements::State {
    explicit State(std::function<void()> changed)
        : window([changed = std::move(changed)](mm::UINT message, mm::DWORD_PTR, mm::DWORD_PTR) {
              if (message == mm::MM_PORTSCHANGED) changed();
          }) {}
    QtNotificationWindow window;
};

PortAnnouncements::PortAnnouncements(std::function<void()> changed)
    : state_(std::make_unique<State>(std::move(changed))) {}

PortAnnouncements::~PortAnnouncements() = default;
mm::NotificationWindow* PortAnnouncements::Window() {
    return &state_->window;
}

struct InputChunks::State {
    int fd;
    Got got;
    QSocketNotifier notifier;
    State(int fd, Got got) : fd(fd), got(std::move(got)), notifier(fd, QSocketNotifier::Read) {}
};

InputChunks::InputChunks(int fd, Got got) : state_(std::make_unique<State>(fd, std::move(got))) {
    // A QSocketNotifier starts out enabled; until SetEnabled(true), input has to stay unread in
    // the descriptor.
    state_->notifier.setEnabled(false);
    QObject::connect(&state_->notifier, &QSocketNotifier::activated, [state = state_.get()] {
        char chunk[512];
        // One read for each activation: what does not fit keeps the descriptor readable and the
        // notifier fires again. 1300 bytes waiting in a pipe arrive as 512, 512 and 276.
        const ssize_t n = read(state->fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        // A descriptor at its end stays readable, so an enabled notifier would fire without pause.
        // A failed read other than the two above also counts as the end and is handed over as zero
        // bytes.
        if (n <= 0) state->notifier.setEnabled(false);
        state->got(chunk, n > 0 ? static_cast<std::size_t>(n) : 0);
    });
}

InputChunks::~InputChunks() = default;
void InputChunks::SetEnabled(bool enabled) {
    state_->notifier.setEnabled(enabled);
}

struct Interrupts::State {
    explicit State(std::function<void()> told) : termination(std::move(told)) {}
    TerminationSignals termination;
};

Interrupts::Interrupts(std::function<void()> told)
    : state_(std::make_unique<State>(std::move(told))) {}

Interrupts::~Interrupts() = default;

}  // namespace tamrisk::cli
