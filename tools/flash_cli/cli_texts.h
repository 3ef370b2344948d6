// The flasher's own texts for the user, beside the system's.
#pragma once

namespace tamrisk::cli {

inline constexpr const char* kNoInputPortsText =
    "no MIDI input ports: is a MIDI interface plugged in, or a JACK server running?";
inline constexpr const char* kNoOutputPortsText =
    "no MIDI output ports: is a MIDI interface plugged in, or a JACK server running?";
inline constexpr const char* kOutOfMemoryText = "Out of memory";

}  // namespace tamrisk::cli
