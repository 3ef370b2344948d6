// What the guest tests share: the kernel's ports by name, its raw MIDI
// devices, and the USB MIDI gadget's plug.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/mm/mm_api.h"

namespace tamrisk::vm {

using namespace std::chrono_literals;

// Kernel port names as this guest has them: snd-usb-audio names its client
// and port after the gadget's product string.
inline constexpr const char* kMidiThrough = "Midi Through Port-0";
inline constexpr const char* kVirMidi0 = "VirMIDI 0-0";
inline constexpr const char* kVirMidi1 = "VirMIDI 0-1";
inline constexpr const char* kUsbMidi = "Tamrisk USB MIDI MIDI 1";
inline constexpr const char* kGadgetMidi = "f_midi";

// The layer's device number of the input or output port whose listed name
// is `port` or ends in ":" + `port`; -1 when there is none.
std::int32_t InputNumber(const std::string& port);
std::int32_t OutputNumber(const std::string& port);
std::vector<std::string> InputNames();
std::vector<std::string> OutputNames();

// /dev/snd/midiCxDy of device `device` of the sound card whose id is `card`
// (as in /proc/asound/cards); empty when there is none.
std::string RawMidiPath(const std::string& card, int device);

// The USB MIDI device: unplug takes it away at once, plug waits until its
// sequencer client is back. True when the gadget script succeeded.
bool UnplugUsb();
bool PlugUsb();
// Waits until the layer lists (or no longer lists) an output `port`.
bool WaitForOutput(const std::string& port, bool present, std::chrono::milliseconds timeout);

// Subscribes the sequencer port listed as `from` (an input of ours, which
// the other client writes) to the one listed as `to`, as aconnect does; the
// subscription lasts until either port goes. Names as InputNumber takes
// them. False when either is not there.
bool ConnectPorts(const std::string& from, const std::string& to);

// Copies bytes both ways between two raw MIDI devices (a VirMIDI pair), on
// two threads, until destroyed: a MIDI cable between the two cards' ports,
// through the kernel's byte parser.
class RawMidiBridge {
public:
    RawMidiBridge(const std::string& a, const std::string& b);
    ~RawMidiBridge();
    RawMidiBridge(const RawMidiBridge&) = delete;
    RawMidiBridge& operator=(const RawMidiBridge&) = delete;
    bool Ok() const { return ok_; }

private:
    void Copy(int from, int to);

    std::atomic<bool> stop_{false};
    bool ok_ = false;
    std::vector<int> fds_;
    std::vector<std::thread> threads_;
};

// Keeps what the layer posts; the test waits for the next notification of
// the kinds it asks for.
class RecordingWindow : public mm::NotificationWindow {
public:
    struct Notification {
        mm::UINT message = 0;
        mm::DWORD_PTR param = 0;
        mm::MIDIHDR* Header() const { return reinterpret_cast<mm::MIDIHDR*>(param); }
    };

    void PostNotification(mm::UINT message, mm::DWORD_PTR, mm::DWORD_PTR param) override;
    // The next notification whose message is one of `messages`, skipping the
    // others; false when none came within `timeout`.
    bool Next(const std::vector<mm::UINT>& messages, Notification& found,
              std::chrono::milliseconds timeout);
    mm::DWORD_PTR AsCallback() { return reinterpret_cast<mm::DWORD_PTR>(this); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Notification> queue_;
};

}  // namespace tamrisk::vm
