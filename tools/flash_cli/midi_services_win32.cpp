#include "engine/user_texts.h"
#include "tools/flash_cli/midi_services.h"

namespace tamrisk::cli {

// The system's own services are always there; they answer or fail each
// call by itself.
void InstallMidiServices() {}

std::vector<ServiceLine> MidiServices() {
    return {{"Windows multimedia (winmm)", "the system's"}};
}

bool MidiServiceUnanswered() {
    return false;
}

const char* NoInputPortsText() {
    return texts::kNoInputPortsWindows;
}

const char* NoOutputPortsText() {
    return texts::kNoOutputPortsWindows;
}

// The system's services mend nothing that shows here.
ServiceRepairs MidiServiceRepairs() {
    return {};
}

// The system tells a message-only window nothing of MIDI devices coming or
// going: the wait looks at the device lists (midiWatchPorts).
const char* PortWatchNote() {
    return " (watching by looking at the system's MIDI device lists every second)";
}

}  // namespace tamrisk::cli
