// Error texts of the MIDI layer's result codes.
#pragma once

#include <string>

#include "midi/mm/mm_api.h"

namespace tamrisk {

std::string MidiInErrorText(mm::MMRESULT code);
std::string MidiOutErrorText(mm::MMRESULT code);

}  // namespace tamrisk
