// The flasher's own texts for the user, beside the system's.
#pragma once

#include <string>

namespace tamrisk::cli {

// `inline` gives all source files that include this header the same constant, not one copy each.
inline constexpr const char* kNoInputPortsText =
    "no MIDI input ports: is a MIDI interface plugged in, or a JACK server running?";
inline constexpr const char* kNoOutputPortsText =
    "no MIDI output ports: is a MIDI interface plugged in, or a JACK server running?";
inline constexpr const char* kOutOfMemoryText = "Out of memory";
inline constexpr const char* kServiceUnansweredText =
    "the MIDI service did not answer (a stopped or hung JACK server?); leaving without it";

// The port's name goes in unquoted and the text has no line end; an empty name would leave two
// blanks after the colon.
inline std::string OtherWriterWarning(const std::string& port) {
    return "Warning: " + port +
           " is connected to the device's input too; what it sends mixes with the download";
}

}  // namespace tamrisk::cli
