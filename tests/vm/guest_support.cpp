#include "tests/vm/guest_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "midi/mm/mm_api.h"
#include "midi/ports/midi_port_list.h"

namespace tamrisk::vm {
namespace {

bool Matches(const std::string& name, const std::string& port) {
    return name == port ||
           (name.size() > port.size() && name.compare(name.size() - port.size(), port.size(),
                                                      port) == 0 &&
            name[name.size() - port.size() - 1] == ':');
}

std::int32_t Find(const std::vector<std::string>& names, const std::vector<std::int32_t>& devices,
                  const std::string& port) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (Matches(names[i], port)) return devices[i];
    }
    return -1;
}

bool Gadget(const char* action) {
    const std::string command = std::string(TAMRISK_SOURCE_DIR) + "/scripts/vm/usb-midi-gadget.sh " + action;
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

std::vector<std::string> InputNames() { return ListMidiPorts().inputNames; }
std::vector<std::string> OutputNames() { return ListMidiPorts().outputNames; }

std::string RawMidiPath(const std::string& card, int device) {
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
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && queue_.empty()) {
            return false;
        }
    }
}

bool UnplugUsb() { return Gadget("unplug"); }
bool PlugUsb() { return Gadget("plug"); }

bool WaitForOutput(const std::string& port, bool present, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((OutputNumber(port) >= 0) != present) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace tamrisk::vm
