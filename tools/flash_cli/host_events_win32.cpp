#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "binding/win32/message_window.h"
#include "tools/flash_cli/host_events.h"

namespace tamrisk::cli {
namespace {

constexpr UINT kWake = WM_APP + 0x301;
constexpr UINT kChunk = WM_APP + 0x302;
constexpr UINT kInterrupt = WM_APP + 0x303;
constexpr UINT_PTR kTimerId = 1;

}  // namespace

struct HostApplication::State {};

HostApplication::HostApplication(int& /*argc*/, char** /*argv*/) : state_(new State) {
    // The bytes written are the program's, as on Linux: no line end turns
    // into two bytes on the way out.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The progress line moves the cursor with the terminal's escapes.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) {
        ::SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

HostApplication::~HostApplication() = default;

// The loop runs on the thread's message queue; Quit wakes it with a message
// of its own, which the loop's window swallows.
struct EventLoop::State {
    bool running = false;
    bool quit = false;
    MessageWindow window{[](UINT message, WPARAM, LPARAM) { return message == kWake; }};
};

EventLoop::EventLoop() : state_(std::make_unique<State>()) {}
EventLoop::~EventLoop() = default;

void EventLoop::Run() {
    state_->running = true;
    state_->quit = false;
    MSG message{};
    while (!state_->quit) {
        const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT ends this loop and stays for the loops around it.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) break;
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    state_->running = false;
}

void EventLoop::Quit() {
    state_->quit = true;
    ::PostMessageA(state_->window.WindowHandle(), kWake, 0, 0);
}

bool EventLoop::Running() const {
    return state_->running;
}

struct SingleShotTimer::State {
    explicit State(std::function<void()> fired)
        : fired(std::move(fired)), window([this](UINT message, WPARAM wParam, LPARAM) {
              if (message != WM_TIMER || wParam != kTimerId) return false;
              ::KillTimer(window.WindowHandle(), kTimerId);
              this->fired();
              return true;
          }) {}
    std::function<void()> fired;
    MessageWindow window;
};

SingleShotTimer::SingleShotTimer(std::function<void()> fired)
    : state_(std::make_unique<State>(std::move(fired))) {}

SingleShotTimer::~SingleShotTimer() {
    Stop();
}

void SingleShotTimer::Start(int milliseconds) {
    ::SetTimer(state_->window.WindowHandle(), kTimerId,
               static_cast<UINT>(milliseconds > 0 ? milliseconds : 0), nullptr);
}

void SingleShotTimer::Stop() {
    ::KillTimer(state_->window.WindowHandle(), kTimerId);
}

struct PortAnnouncements::State {
    explicit State(std::function<void()> changed)
        : window([changed = std::move(changed)](UINT message, WPARAM, LPARAM) {
              if (message != mm::MM_PORTSCHANGED) return false;
              changed();
              return true;
          }) {}
    MessageWindow window;
};

PortAnnouncements::PortAnnouncements(std::function<void()> changed)
    : state_(std::make_unique<State>(std::move(changed))) {}

PortAnnouncements::~PortAnnouncements() = default;

mm::NotificationWindow* PortAnnouncements::Window() {
    return &state_->window;
}

// A console or a pipe cannot be waited on by the message loop: a thread of
// its own reads, and posts each chunk to the loop's window. It is started
// with the first wait and runs until the input ends; a read it is blocked in
// when the program ends is ended with the process.
struct InputChunks::State {
    State(int fd, Got got)
        : fd(fd), got(std::move(got)), window([this](UINT message, WPARAM, LPARAM lParam) {
              if (message != kChunk) return false;
              std::unique_ptr<std::string> chunk(reinterpret_cast<std::string*>(lParam));
              if (enabled) {
                  this->got(chunk->data(), chunk->size());
              } else {
                  pending.push_back(std::move(*chunk));
              }
              return true;
          }) {}
    int fd;
    Got got;
    bool enabled = false;
    bool started = false;
    std::vector<std::string> pending;
    MessageWindow window;
};

InputChunks::InputChunks(int fd, Got got) : state_(std::make_unique<State>(fd, std::move(got))) {}

InputChunks::~InputChunks() = default;

void InputChunks::SetEnabled(bool enabled) {
    state_->enabled = enabled;
    if (!enabled) return;
    for (std::string& chunk : state_->pending) {
        // Handed over on the loop, as a fresh read would be.
        ::PostMessageA(state_->window.WindowHandle(), kChunk, 0,
                       reinterpret_cast<LPARAM>(new std::string(std::move(chunk))));
    }
    state_->pending.clear();
    if (state_->started) return;
    state_->started = true;
    const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(state_->fd));
    const HWND target = state_->window.WindowHandle();
    std::thread([input, target] {
        for (;;) {
            char bytes[512];
            DWORD count = 0;
            const bool ok = ::ReadFile(input, bytes, sizeof bytes, &count, nullptr) != 0;
            auto* chunk = new std::string(bytes, ok ? count : 0);
            if (!::PostMessageA(target, kChunk, 0, reinterpret_cast<LPARAM>(chunk))) {
                delete chunk;
                return;
            }
            if (!ok || count == 0) return;
        }
    }).detach();
}

// The console's control handler runs on a thread of the system's: it posts
// to the loop's window. For a console closed, the system ends the process
// once the handler returns, so it waits (bounded by the system) for the
// program to close its ports and end.
namespace {
std::atomic<HWND> interruptTarget{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event) {
    const HWND target = interruptTarget.load();
    if (target == nullptr) return FALSE;
    ::PostMessageA(target, kInterrupt, 0, 0);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        ::Sleep(10000);
    }
    return TRUE;
}
}  // namespace

struct Interrupts::State {
    explicit State(std::function<void()> told)
        : window([told = std::move(told)](UINT message, WPARAM, LPARAM) {
              if (message != kInterrupt) return false;
              told();
              return true;
          }) {}
    MessageWindow window;
};

Interrupts::Interrupts(std::function<void()> told)
    : state_(std::make_unique<State>(std::move(told))) {
    interruptTarget.store(state_->window.WindowHandle());
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

Interrupts::~Interrupts() {
    ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    interruptTarget.store(nullptr);
}

}  // namespace tamrisk::cli
