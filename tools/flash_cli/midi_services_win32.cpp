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

}  // namespace tamrisk::cli
