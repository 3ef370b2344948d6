// tamrisk-bench-startup: the time from a program's start to its first
// top-level window being mapped and first exposed, watched from outside on
// the X server, so the program itself needs no hook.
//
//   tamrisk-bench-startup RUNS PROGRAM [ARGUMENT]...
//
// Each run starts the program, waits for the window, ends the program, and
// prints one line; the last line gives the median of the runs.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string WindowName(xcb_connection_t* x, xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    std::string name;
    if (reply != nullptr) {
        name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return name;
}

struct Run {
    double mappedMs = -1;
    double exposedMs = -1;
    std::string name;
};

// One start of the program; false when no window came within ten seconds.
bool Measure(char** command, Run& run) {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fputs("tamrisk-bench-startup: cannot reach the X server (DISPLAY)\n", stderr);
        std::exit(1);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &rootMask);
    // A round trip, so the selection is in force before the program starts.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }

    xcb_window_t window = XCB_NONE;
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    while (run.exposedMs < 0 && MsSince(start) < 10000) {
        xcb_generic_event_t* event = xcb_poll_for_event(x);
        if (event == nullptr) {
            if (xcb_connection_has_error(x)) break;
            poll(&fd, 1, 100);
            continue;
        }
        const double at = MsSince(start);
        switch (event->response_type & 0x7F) {
            case XCB_CREATE_NOTIFY: {
                // Watch each new top-level window for its first exposure.
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                const std::uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
                if (!created->override_redirect) {
                    xcb_change_window_attributes(x, created->window, XCB_CW_EVENT_MASK, &mask);
                    xcb_flush(x);
                }
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (window == XCB_NONE && !mapped->override_redirect) {
                    window = mapped->window;
                    run.mappedMs = at;
                }
                break;
            }
            case XCB_EXPOSE: {
                const auto* exposed = reinterpret_cast<xcb_expose_event_t*>(event);
                if (exposed->window == window) run.exposedMs = at;
                break;
            }
            default:
                break;
        }
        std::free(event);
    }
    if (window != XCB_NONE) run.name = WindowName(x, window);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    xcb_disconnect(x);
    return run.exposedMs >= 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc >= 3 ? std::atoi(argv[1]) : 0;
    if (runs < 1) {
        std::fputs("Usage: tamrisk-bench-startup RUNS PROGRAM [ARGUMENT]...\n", stderr);
        return 2;
    }
    std::vector<double> mapped, exposed;
    for (int i = 1; i <= runs; ++i) {
        Run run;
        if (!Measure(argv + 2, run)) {
            std::fprintf(stderr, "tamrisk-bench-startup: run %d: no window within 10 s\n", i);
            return 1;
        }
        std::printf("run=%d mapped_ms=%.1f exposed_ms=%.1f window=\"%s\"\n", i, run.mappedMs,
                    run.exposedMs, run.name.c_str());
        mapped.push_back(run.mappedMs);
        exposed.push_back(run.exposedMs);
    }
    std::printf("startup runs=%d mapped_ms=%.1f exposed_ms=%.1f\n", runs, Median(mapped),
                Median(exposed));
    return 0;
}
