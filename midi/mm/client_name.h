// The name this process's clients go by on the MIDI services.
#pragma once

#include <string>

namespace tamrisk::mm {

// TAMRISK_CLIENT_NAME when it is set and not empty, else "tamrisk-flash".
// libjack names a client's socket after the client alone, so two programs
// of one name on two JACK servers at once can take each other's socket;
// the variable keeps such runs apart.
std::string DefaultClientName();

}  // namespace tamrisk::mm
