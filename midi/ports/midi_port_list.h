// The ports on offer, as the port choice shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "midi/mm/mm_api.h"

namespace tamrisk {

struct MidiPortList {
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    // The device number behind each entry: an unreadable device leaves a
    // gap, so positions and device numbers may differ.
    std::vector<std::int32_t> inputDevices;
    std::vector<std::int32_t> outputDevices;
    std::int32_t defaultInput = 0;   // a list position
    std::int32_t defaultOutput = 0;  // a list position

    // The device number for a list position, -1 for none.
    std::int32_t InputDevice(std::int32_t position) const;
    std::int32_t OutputDevice(std::int32_t position) const;
};

// Never fails: unreadable devices are traced and left out.
MidiPortList ListMidiPorts();

// Where entry `position` of `before` stands in `after`, found by name: the
// same how-manieth of the entries of that name when there are enough, else
// the first of them; -1 when no entry has the name (or `position` names
// none).
std::int32_t FindSamePort(const std::vector<std::string>& before, std::int32_t position,
                          const std::vector<std::string>& after);

// A capability record's szPname up to its first zero, at most the whole field.
std::string PortName(const decltype(mm::MIDIINCAPSA::szPname)& szPname);

}  // namespace tamrisk
