// JACK: one client per process, opened without starting a server.
#pragma once

#include <memory>
#include <string>

#include "midi/mm/midi_backend.h"

namespace tamrisk::mm {

// A backend that contributes no ports while no JACK server is running.
std::shared_ptr<Backend> MakeJackBackend();
// The same under another client name (the default is DefaultClientName()),
// for programs that show up in JACK as something else.
std::shared_ptr<Backend> MakeJackBackend(const std::string& clientName);

}  // namespace tamrisk::mm
