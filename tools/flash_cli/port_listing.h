// What --list and --info print.
#pragma once

#include <string>
#include <vector>

#include "engine/firmware_image.h"
#include "midi/ports/midi_port_list.h"

namespace tamrisk::cli {

// Each MIDI service with its state, so that an empty list tells "no
// device" from "no service".
struct ServiceLine {
    std::string service, state;
};
std::string FormatServices(const std::vector<ServiceLine>& services);
// Inputs then outputs, each port with its device number; defaults marked.
std::string FormatPortList(const MidiPortList& list);
// Kind, InitCommand, CircuitType, size and block count of a loaded file.
std::string FormatImageInfo(const std::string& fileName, const FirmwareImage& image);

}  // namespace tamrisk::cli
