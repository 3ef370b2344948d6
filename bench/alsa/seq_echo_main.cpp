// tamrisk-bench-seq-echo: the bare echo round trip over the ALSA sequencer.
//
//   tamrisk-bench-seq-echo answer NAME        a client NAME that answers every SysEx
//   tamrisk-bench-seq-echo answer-subs NAME   the same, the answers to the port's
//                                             subscribers (as a device's output goes)
//   tamrisk-bench-seq-echo ping NAME COUNT    COUNT round trips with client NAME; prints the rate
//
// `ping` sends a 138-byte SysEx, as a block frame is, and waits for the
// 10-byte reply before it sends the next, as the flasher does; `answer`
// replies at once from the thread that read the message, to the sender's
// port or, with `answer-subs`, to whoever reads its port (Wine's MIDI
// input reads with a port of its own, not the one it sends from). Both deliver
// directly (no queue), as the MIDI layer and the simulated device do.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

int Usage() {
    std::fputs(
        "Usage: tamrisk-bench-seq-echo answer NAME\n"
        "       tamrisk-bench-seq-echo answer-subs NAME\n"
        "       tamrisk-bench-seq-echo ping NAME COUNT\n",
        stderr);
    return 2;
}

// One sequencer client with one port that others may read and write.
class SeqClient {
public:
    explicit SeqClient(const std::string& name) {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, name.c_str());
        port_ = snd_seq_create_simple_port(
            seq_, "port",
            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE |
                SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        fds_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        snd_seq_poll_descriptors(seq_, fds_.data(), static_cast<unsigned>(fds_.size()), POLLIN);
    }
    ~SeqClient() {
        if (seq_ != nullptr) snd_seq_close(seq_);
    }
    SeqClient(const SeqClient&) = delete;
    SeqClient& operator=(const SeqClient&) = delete;

    bool Ok() const { return seq_ != nullptr && port_ >= 0; }
    snd_seq_t* Seq() const { return seq_; }

    bool Send(const snd_seq_addr_t& to, const std::uint8_t* bytes, std::size_t count) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, static_cast<unsigned char>(port_));
        if (to.client == SND_SEQ_ADDRESS_SUBSCRIBERS)
            snd_seq_ev_set_subs(&ev);
        else
            snd_seq_ev_set_dest(&ev, to.client, to.port);
        snd_seq_ev_set_direct(&ev);
        snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(count), const_cast<std::uint8_t*>(bytes));
        return snd_seq_event_output_direct(seq_, &ev) >= 0;
    }

    // The next SysEx, whole (the sequencer may hand a long one over in
    // pieces); false when none came within `timeoutMs`.
    bool Receive(snd_seq_addr_t& from, int timeoutMs) {
        std::size_t got = 0;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!g_stop) {
            if (snd_seq_event_input_pending(seq_, 1) == 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0) return false;
                if (poll(fds_.data(), fds_.size(), static_cast<int>(left)) <= 0) continue;
            }
            snd_seq_event_t* ev = nullptr;
            if (snd_seq_event_input(seq_, &ev) < 0 || ev == nullptr) continue;
            if (ev->type != SND_SEQ_EVENT_SYSEX || ev->data.ext.len == 0) continue;
            const auto* data = static_cast<const std::uint8_t*>(ev->data.ext.ptr);
            got += ev->data.ext.len;
            if (data[ev->data.ext.len - 1] == 0xF7) {
                from = ev->source;
                return got > 0;
            }
        }
        return false;
    }

private:
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
    std::vector<pollfd> fds_;
};

int Answer(const std::string& name, bool toSubscribers) {
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    SeqClient client(name);
    if (!client.Ok()) {
        std::fputs("tamrisk-bench-seq-echo: cannot open the ALSA sequencer\n", stderr);
        return 1;
    }
    std::printf("ready as %s\n", name.c_str());
    std::fflush(stdout);
    const std::uint8_t reply[10] = {0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x0F, 0xF7};
    snd_seq_addr_t from{};
    while (!g_stop) {
        if (!client.Receive(from, 100)) continue;
        if (toSubscribers) from.client = SND_SEQ_ADDRESS_SUBSCRIBERS;
        client.Send(from, reply, sizeof reply);
    }
    return 0;
}

int Ping(const std::string& peer, long count) {
    SeqClient client("tamrisk-bench-seq-ping");
    snd_seq_addr_t to{};
    if (!client.Ok() || snd_seq_parse_address(client.Seq(), &to, peer.c_str()) < 0) {
        std::fprintf(stderr, "tamrisk-bench-seq-echo: cannot reach %s\n", peer.c_str());
        return 1;
    }
    std::uint8_t block[138];
    block[0] = 0xF0;
    std::memset(block + 1, 0x0F, sizeof block - 2);
    block[sizeof block - 1] = 0xF7;
    snd_seq_addr_t from{};
    auto trip = [&](int timeoutMs) {
        return client.Send(to, block, sizeof block) && client.Receive(from, timeoutMs);
    };
    for (int i = 0; i < 8; ++i) {
        if (!trip(5000)) {
            std::fprintf(stderr, "tamrisk-bench-seq-echo: no answer from %s\n", peer.c_str());
            return 1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        if (!trip(5000)) {
            std::fprintf(stderr, "tamrisk-bench-seq-echo: trip %ld unanswered\n", i + 1);
            return 1;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The figures as key=value, as the JACK echo gives them.
    std::printf("round_trips=%ld seconds=%.6f rate=%.2f lost=0\n", count, seconds, count / seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "answer") == 0) return Answer(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "answer-subs") == 0) return Answer(argv[2], true);
    if (argc == 4 && std::strcmp(argv[1], "ping") == 0) {
        char* end = nullptr;
        const long count = std::strtol(argv[3], &end, 10);
        if (end == argv[3] || *end != '\0' || count <= 0) return Usage();
        return Ping(argv[2], count);
    }
    return Usage();
}
