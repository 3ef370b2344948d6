// tamrisk-bench-echo: the bare echo round trip on a JACK server.
//
//   tamrisk-bench-echo answer [--in-callback] NAME   the far end: answers every message
//   tamrisk-bench-echo ping NAME COUNT                COUNT round trips with NAME; prints the rate
//
// `ping` sends a 138-byte SysEx from a normal thread and waits there for
// the 10-byte reply before it sends the next, as the flasher does. `answer`
// replies from a normal thread woken by its process callback, as the
// simulated device does, or with --in-callback from the callback itself.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/jack/echo_client.h"

namespace {

using tamrisk::bench::EchoClient;

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

int Usage() {
    std::fputs(
        "Usage: tamrisk-bench-echo answer [--in-callback] NAME\n"
        "       tamrisk-bench-echo ping NAME COUNT\n",
        stderr);
    return 2;
}

int Answer(const std::string& name, bool inCallback) {
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    EchoClient client(name, inCallback);
    if (!client.Ok()) {
        std::fprintf(stderr, "tamrisk-bench-echo: %s\n", client.Error().c_str());
        return 1;
    }
    std::printf("ready as %s\n", client.PortName("in").c_str());
    std::fflush(stdout);
    std::uint8_t message[512];
    const std::uint8_t reply[10] = {0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x0F, 0xF7};
    while (!g_stop) {
        if (client.Receive(message, sizeof message, 100) > 0 && !inCallback) {
            client.Send(reply, sizeof reply);
        }
    }
    return 0;
}

int Ping(const std::string& peer, long count) {
    EchoClient client("tamrisk-bench-ping", false);
    if (!client.Ok() || !client.ConnectTo(peer + ":in", peer + ":out")) {
        std::fprintf(stderr, "tamrisk-bench-echo: cannot reach %s\n", peer.c_str());
        return 1;
    }
    std::uint8_t block[138];
    block[0] = 0xF0;
    std::memset(block + 1, 0x0F, sizeof block - 2);
    block[sizeof block - 1] = 0xF7;
    std::uint8_t reply[512];
    auto send = [&] { return client.Send(block, sizeof block); };
    auto answered = [&](int timeoutMs) {
        return client.Receive(reply, sizeof reply, timeoutMs) > 0;
    };
    // The first trips wait for the connections to take effect.
    for (int i = 0; i < 8; ++i) {
        if (!send() || !answered(5000)) {
            std::fprintf(stderr, "tamrisk-bench-echo: no answer from %s\n", peer.c_str());
            return 1;
        }
    }
    // A server that misses its deadline may drop a cycle's messages. A trip
    // that gets no answer is sent again and its time left out, so a loss
    // makes the echo look faster, never slower.
    using Clock = std::chrono::steady_clock;
    constexpr int kLostAfterMs = 250;
    Clock::duration total{};
    long lost = 0;
    for (long i = 0; i < count;) {
        const auto start = Clock::now();
        if (!send()) {
            std::fprintf(stderr, "tamrisk-bench-echo: cannot send\n");
            return 1;
        }
        if (answered(kLostAfterMs)) {
            total += Clock::now() - start;
            ++i;
        } else if (++lost > 100) {
            std::fprintf(stderr, "tamrisk-bench-echo: no answers after %ld round trips\n", i);
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(total).count();
    std::printf("round_trips=%ld seconds=%.6f rate=%.2f lost=%ld\n", count, seconds,
                count / seconds, lost);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "answer") == 0) {
        const bool inCallback = std::strcmp(argv[2], "--in-callback") == 0;
        if (inCallback && argc != 4) return Usage();
        if (!inCallback && argc != 3) return Usage();
        return Answer(argv[argc - 1], inCallback);
    }
    if (argc == 4 && std::strcmp(argv[1], "ping") == 0) {
        const long count = std::strtol(argv[3], nullptr, 10);
        if (count <= 0) return Usage();
        return Ping(argv[2], count);
    }
    return Usage();
}
