// Error texts of the MIDI layer's result codes; the trace routines come
// from the engine.
#pragma once

#include <string>

#include "engine/debug_trace.h"
#include "midi/mm/mm_api.h"

namespace tamrisk {

std::string MidiInErrorText(mm::MMRESULT code);
std::string MidiOutErrorText(mm::MMRESULT code);

}  // namespace tamrisk
