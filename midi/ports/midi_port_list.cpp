#include "midi/ports/midi_port_list.h"

#include <algorithm>
#include <cstring>

#include "midi/mm/mm_util.h"
#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk {

// The layer's constants are named unqualified: where the system's own header
// declares them, they are macros.
using namespace mm;

namespace {

std::int32_t DeviceAt(const std::vector<std::int32_t>& devices, std::int32_t position) {
    if (position < 0 || static_cast<std::size_t>(position) >= devices.size()) return -1;
    return devices[static_cast<std::size_t>(position)];
}

}  // namespace

// Never runs past the field, so a name that fills all of it is kept whole.
std::string PortName(const decltype(mm::MIDIINCAPSA::szPname)& szPname) {
    return std::string(szPname, strnlen(szPname, sizeof szPname));
}

std::int32_t MidiPortList::InputDevice(std::int32_t position) const {
    return DeviceAt(inputDevices, position);
}

std::int32_t MidiPortList::OutputDevice(std::int32_t position) const {
    return DeviceAt(outputDevices, position);
}

MidiPortList ListMidiPorts() {
    MidiPortList list;
    const mm::UINT inputs = mm::midiInGetNumDevs();
    for (mm::UINT d = 0; d < inputs; ++d) {
        mm::MIDIINCAPSA caps{};
        const mm::MMRESULT result = mm::midiInGetDevCapsA(d, &caps, sizeof caps);
        if (result != MMSYSERR_NOERROR) {
            DebugTrace(trace_texts::kMidiInGetDevCaps + MidiInErrorText(result));
            continue;
        }
        list.inputNames.push_back(PortName(caps.szPname));
        list.inputDevices.push_back(static_cast<std::int32_t>(d));
    }
    const mm::UINT outputs = mm::midiOutGetNumDevs();
    for (mm::UINT d = 0; d < outputs; ++d) {
        mm::MIDIOUTCAPSA caps{};
        const mm::MMRESULT result = mm::midiOutGetDevCapsA(d, &caps, sizeof caps);
        if (result != MMSYSERR_NOERROR) {
            // The input's text, as this trace line has always carried.
            DebugTrace(trace_texts::kMidiOutGetDevCaps + MidiInErrorText(result));
            continue;
        }
        // The default is where the last hardware port stands in the list, so
        // that an unreadable device before it does not shift the choice.
        if (caps.wTechnology == MOD_MIDIPORT) {
            list.defaultOutput = static_cast<std::int32_t>(list.outputNames.size());
        }
        list.outputNames.push_back(PortName(caps.szPname));
        list.outputDevices.push_back(static_cast<std::int32_t>(d));
    }
    return list;
}

std::int32_t FindSamePort(const std::vector<std::string>& before, std::int32_t position,
                          const std::vector<std::string>& after) {
    if (position < 0 || static_cast<std::size_t>(position) >= before.size()) return -1;
    const std::string& name = before[static_cast<std::size_t>(position)];
    const auto nth = std::count(before.begin(), before.begin() + position, name);
    std::int32_t first = -1;
    std::ptrdiff_t seen = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] != name) continue;
        if (first < 0) first = static_cast<std::int32_t>(i);
        if (seen++ == nth) return static_cast<std::int32_t>(i);
    }
    return first;
}

}  // namespace tamrisk
