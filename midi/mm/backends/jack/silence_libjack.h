// libjack's own chatter on standard error ("Cannot connect to server socket
// ...") says less than the one line a program prints itself: every JACK
// client of the project silences it the same way, once per process.
#pragma once

#include <jack/jack.h>

#include <mutex>

namespace tamrisk::mm {

inline void SilenceLibjack() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
    });
}

}  // namespace tamrisk::mm
