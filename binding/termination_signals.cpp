/*
 * Signals reach Qt code through a process-wide pipe: the handler writes a byte, the notifier sees
 * the read end become readable, and Drain empties the pipe before calling told_. The pipe and the
 * signal handlers belong to the process, not to one object.
 */
#include "binding/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace tamrisk {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int /*signal*/) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing else is safe here.
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

bool OpenPipe() {
    if (g_pipe[0] >= 0) return true;
    return pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

void SetHandlers(void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    for (int signal : TerminationSignals::kSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

const int TerminationSignals::kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

TerminationSignals::TerminationSignals(std::function<void()> told, QObject* parent)
    : QObject(parent), told_(std::move(told)) {
    if (!told_) told_ = [] { QCoreApplication::quit(); };
    if (!OpenPipe()) return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Drain);
    // Comes last, so the handler finds the pipe open when it runs.
    SetHandlers(OnTerminationSignal, SA_RESTART);
}

// A null notifier_ means this object installed no handlers, so it resets none.
TerminationSignals::~TerminationSignals() {
    // The pipe stays open: a late signal must still find somewhere to write.
    if (notifier_ != nullptr) SetHandlers(SIG_DFL, 0);
}

void TerminationSignals::Drain() {
    char bytes[64];
    // Three queued bytes are read together and give one told_ call; the empty pipe then returns
    // -1, ending the loop.
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    told_();
}

}  // namespace tamrisk
