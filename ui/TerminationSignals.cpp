#include "ui/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace tamrisk {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int /*signal*/) {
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

}  // namespace

const int TerminationSignals::kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (!OpenPipe()) return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Drain);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // The pipe stays open: a late signal must still find somewhere to write.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

void TerminationSignals::Drain() {
    char bytes[64];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    // The window-closing path: every window is asked to close, a download
    // in progress ends and runs its closing step, then the loop ends.
    QApplication::quit();
}

}  // namespace tamrisk
