/*
 * Reads the names of the MIDI devices and compares each reading with the one before. The
 * constructor takes the first on the caller's thread; Run takes the rest until the destructor
 * stops it. Once the thread runs, last_ is used there alone, so mutex_ guards just stopping_.
 */
#include "midi/mm/win32/device_list_watch.h"

#include <cstring>
#include <utility>

#include "midi/mm/mm_api.h"

namespace tamrisk::mm {
namespace {

template <typename Caps>
std::string NameOf(const Caps& caps) {
    return std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
}

}  // namespace

DeviceLists TakeDeviceLists() {
    DeviceLists lists;
    const UINT inputs = ::midiInGetNumDevs();
    for (UINT d = 0; d < inputs; ++d) {
        MIDIINCAPSA caps{};
        const bool read = ::midiInGetDevCapsA(d, &caps, sizeof caps) == MMSYSERR_NOERROR;
        // An unreadable device keeps its place with an empty name: if number 1 of three fails,
        // number 2 still stands at index 2.
        lists.inputs.push_back(read ? NameOf(caps) : std::string());
    }
    const UINT outputs = ::midiOutGetNumDevs();
    for (UINT d = 0; d < outputs; ++d) {
        MIDIOUTCAPSA caps{};
        const bool read = ::midiOutGetDevCapsA(d, &caps, sizeof caps) == MMSYSERR_NOERROR;
        lists.outputs.push_back(read ? NameOf(caps) : std::string());
    }
    return lists;
}

DeviceListWatch::DeviceListWatch(Look look, std::chrono::milliseconds period, Changed changed)
    : look_(std::move(look)),
      period_(period),
      changed_(std::move(changed)),
      last_(look_()),
      thread_([this] { Run(); }) {}

DeviceListWatch::~DeviceListWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopRequested_.notify_all();
    thread_.join();
}

void DeviceListWatch::Run() {
    std::unique_lock lock(mutex_);
    // False after a full period without a stop, which makes a look due.
    while (!stopRequested_.wait_for(lock, period_, [this] { return stopping_; })) {
        // Unlocked so that the destructor can set stopping_ during a slow look.
        lock.unlock();
        DeviceLists now = look_();
        const bool differs = !(now == last_);
        if (differs) {
            last_ = std::move(now);
            changed_();
        }
        lock.lock();
    }
}

}  // namespace tamrisk::mm
