/*
 * Forwards the flasher's questions about MIDI services to the mm layer and reshapes the answers
 * into this tool's own structs. It keeps no state: the states, the unanswered request and the
 * repair counts are asked of the layer again at each call.
 */
#include "engine/user_texts.h"
#include "midi/mm/backends/compiled_backends.h"
#include "midi/mm/mm_api.h"
#include "tools/flash_cli/midi_services.h"

namespace tamrisk::cli {

void InstallMidiServices() {
    mm::InstallCompiledBackends();
}

std::vector<ServiceLine> MidiServices() {
    std::vector<ServiceLine> lines;
    for (const mm::ServiceState& s : mm::ServiceStates()) lines.push_back({s.service, s.state});
    return lines;
}

bool MidiServiceUnanswered() {
    return mm::midiServiceUnanswered();
}

const char* NoInputPortsText() {
    return texts::kNoInputPorts;
}

const char* NoOutputPortsText() {
    return texts::kNoOutputPorts;
}

ServiceRepairs MidiServiceRepairs() {
    const mm::LateCycleRepairs r = mm::midiLateCycleRepairs();
    // The braces fill ServiceRepairs by position, so eventsDropped becomes repliesDropped;
    // reordering that struct's fields would swap the two counts without a compile error.
    return {r.eventsDropped, r.handedOverAgain};
}

// The services announce every port that comes or goes.
const char* PortWatchNote() {
    return "";
}

}  // namespace tamrisk::cli
