// The backends this build holds: the ALSA sequencer, then JACK, those that
// were built. Each program's main installs them; the core alone has none,
// so a test that sets its own backends links no service it does not use.
#pragma once

#include <memory>
#include <vector>

#include "midi/mm/midi_backend.h"

namespace tamrisk::mm {

std::vector<std::shared_ptr<Backend>> CompiledBackends();

// Makes them the backends used when none are set; they are made on first
// use, so a program that only prints its help touches no service.
void InstallCompiledBackends();

}  // namespace tamrisk::mm
