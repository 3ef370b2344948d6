/*
 * Finds MIDI ports by name, connects them and carries bytes between raw devices, for tests in the
 * guest. Number lookups go through the program's own port list, while connecting asks the
 * sequencer directly, and both share one rule for matching names. The raw bridge runs a thread for
 * each direction until it is destroyed. The recording window is a locked queue, filled by posted
 * notifications and emptied by the test that waits for them.
 */
#include "tests/vm/guest_support.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "midi/mm/mm_api.h"
#include "midi/ports/midi_port_list.h"

namespace tamrisk::vm {
namespace {

// Takes the full name or the part after a colon: "midi_in" matches "dev:midi_in", where the last 7
// characters agree and the one before them is ':', but not "xmidi_in".
bool Matches(const std::string& name, const std::string& port) {
    return name == port || (name.size() > port.size() &&
                            name.compare(name.size() - port.size(), port.size(), port) == 0 &&
                            name[name.size() - port.size() - 1] == ':');
}

// The two lists run in parallel: the name at index i belongs to the device number at index i. The
// first match wins, and -1 means none.
std::int32_t Find(const std::vector<std::string>& names, const std::vector<std::int32_t>& devices,
                  const std::string& port) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (Matches(names[i], port)) return devices[i];
    }
    return -1;
}

// The address of the port listed as `name` ("client:port", or the port's
// name alone).
bool FindAddress(snd_seq_t* seq, const std::string& name, snd_seq_addr_t& address) {
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The queries step to the next higher number, so -1 starts them at client 0. The port number
    // is set back to -1 for each client for the same reason.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const std::string listed = std::string(snd_seq_client_info_get_name(client)) + ":" +
                                       snd_seq_port_info_get_name(port);
            if (Matches(listed, name)) {
                address.client = static_cast<unsigned char>(id);
                address.port = static_cast<unsigned char>(snd_seq_port_info_get_port(port));
                return true;
            }
        }
    }
    return false;
}

bool Gadget(const char* action) {
    const std::string command =
        std::string(TAMRISK_SOURCE_DIR) + "/scripts/vm/usb-midi-gadget.sh " + action;
    return std::system(command.c_str()) == 0;
}

}  // namespace

std::int32_t InputNumber(const std::string& port) {
    const MidiPortList list = ListMidiPorts();
    return Find(list.inputNames, list.inputDevices, port);
}

std::int32_t OutputNumber(const std::string& port) {
    const MidiPortList list = ListMidiPorts();
    return Find(list.outputNames, list.outputDevices, port);
}

std::vector<std::string> InputNames() {
    return ListMidiPorts().inputNames;
}
std::vector<std::string> OutputNames() {
    return ListMidiPorts().outputNames;
}

std::string RawMidiPath(const std::string& card, int device) {
    // Card numbers may have gaps, so a card that cannot be read is passed over and does not end
    // the search. Card 2 with device 1 gives /dev/snd/midiC2D1.
    for (int c = 0; c < 32; ++c) {
        std::ifstream id("/proc/asound/card" + std::to_string(c) + "/id");
        std::string text;
        if (id >> text && text == card) {
            return "/dev/snd/midiC" + std::to_string(c) + "D" + std::to_string(device);
        }
    }
    return {};
}

void RecordingWindow::PostNotification(mm::UINT message, mm::DWORD_PTR, mm::DWORD_PTR param) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({message, param});
    }
    changed_.notify_all();
}

// Notifications queued ahead of the wanted one are thrown away, so a later call cannot find them:
// wait for messages in the order they are expected.
bool RecordingWindow::Next(const std::vector<mm::UINT>& messages, Notification& found,
                           std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (!queue_.empty()) {
            const Notification next = queue_.front();
            queue_.pop_front();
            for (mm::UINT m : messages) {
                if (next.message == m) {
                    found = next;
                    return true;
                }
            }
        }
        // The deadline is fixed once, so unwanted messages do not prolong the wait. One that
        // arrives just as time runs out is still looked at before giving up.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && queue_.empty()) {
            return false;
        }
    }
}

bool ConnectPorts(const std::string& from, const std::string& to) {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) return false;
    snd_seq_addr_t sender{}, dest{};
    bool ok = FindAddress(seq, from, sender) && FindAddress(seq, to, dest);
    if (ok) {
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca(&subscription);
        snd_seq_port_subscribe_set_sender(subscription, &sender);
        snd_seq_port_subscribe_set_dest(subscription, &dest);
        ok = snd_seq_subscribe_port(seq, subscription) == 0;
    }
    // The subscription belongs to the two ports, not to this client, so it outlasts the close.
    snd_seq_close(seq);
    return ok;
}

RawMidiBridge::RawMidiBridge(const std::string& a, const std::string& b) {
    // Reading ends without blocking, so that the threads see the stop; the
    // kernel starts a raw input at its first read.
    const int aIn = open(a.c_str(), O_RDONLY | O_NONBLOCK);
    const int bIn = open(b.c_str(), O_RDONLY | O_NONBLOCK);
    const int aOut = open(a.c_str(), O_WRONLY);
    const int bOut = open(b.c_str(), O_WRONLY);
    // Stored before the check, so the destructor also closes those that did open when another
    // failed.
    fds_ = {aIn, bIn, aOut, bOut};
    ok_ = aIn >= 0 && bIn >= 0 && aOut >= 0 && bOut >= 0;
    if (!ok_) return;
    std::array<std::uint8_t, 64> scratch{};
    [[maybe_unused]] ssize_t n = read(aIn, scratch.data(), scratch.size());
    n = read(bIn, scratch.data(), scratch.size());
    threads_.emplace_back([this, aIn, bOut] { Copy(aIn, bOut); });
    threads_.emplace_back([this, bIn, aOut] { Copy(bIn, aOut); });
}

RawMidiBridge::~RawMidiBridge() {
    // The threads must end before the descriptors they use are closed. Each sees the flag after
    // its poll of at most 50 ms.
    stop_ = true;
    for (auto& t : threads_) t.join();
    for (int fd : fds_) {
        if (fd >= 0) close(fd);
    }
}

void RawMidiBridge::Copy(int from, int to) {
    std::array<std::uint8_t, 1024> buffer{};
    while (!stop_) {
        pollfd fd{from, POLLIN, 0};
        if (poll(&fd, 1, 50) <= 0) continue;
        const ssize_t n = read(from, buffer.data(), buffer.size());
        // A write may take only part: with 10 bytes read and 6 written, the next pass sends 4 from
        // offset 6. A failed write drops the rest of the chunk.
        for (ssize_t done = 0; n > 0 && done < n;) {
            const ssize_t w = write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0) break;
            done += w;
        }
    }
}

bool UnplugUsb() {
    return Gadget("unplug");
}
bool PlugUsb() {
    return Gadget("plug");
}

// Waits for the port to appear or to vanish, as `present` says, listing the ports afresh on each
// pass.
bool WaitForOutput(const std::string& port, bool present, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((OutputNumber(port) >= 0) != present) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace tamrisk::vm
