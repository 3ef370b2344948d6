// The MIDI services the flasher runs on: the layer's own backends on Linux,
// the system's winmm on Windows.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/flash_cli/port_listing.h"

namespace tamrisk::cli {

// Before anything asks for a port.
void InstallMidiServices();
// Each service with its state, for --list.
std::vector<ServiceLine> MidiServices();
// A request to a service is still waiting inside its library.
bool MidiServiceUnanswered();
// What to say when there is no input (output) port at all: its likely
// cause on this system.
const char* NoInputPortsText();
const char* NoOutputPortsText();

// Late cycles mended so far: replies dropped, messages handed over again.
struct ServiceRepairs {
    std::uint64_t repliesDropped = 0;
    std::uint64_t handedOverAgain = 0;
};
ServiceRepairs MidiServiceRepairs();
// How a wait for ports learns of them, where the system leaves a choice;
// follows the waiting line's text.
const char* PortWatchNote();

}  // namespace tamrisk::cli
