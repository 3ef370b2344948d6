// What an ALSA sequencer port is to us, from its capability and type bits.
#pragma once

#include "midi/mm/mm_api.h"

namespace tamrisk::mm {

// Ports we can read from and subscribe to (our inputs), and those we can
// write to and subscribe to (our outputs); ports that ask not to be shown
// to others (NO_EXPORT) are neither.
bool IsAlsaInputPort(unsigned int capability);
bool IsAlsaOutputPort(unsigned int capability);

// The technology shown for a port:
//   synthesizer types (SYNTH, SYNTHESIZER, SAMPLE, DIRECT_SAMPLE):
//     MOD_SYNTH with HARDWARE (a sound card's synth), else MOD_SWSYNTH;
//   HARDWARE, or PORT (leads to an outside device) without SOFTWARE or
//     APPLICATION: MOD_MIDIPORT, a real MIDI interface;
//   anything else (Midi Through, other programs): MOD_SWSYNTH.
// So the default output falls on a real MIDI interface, not on a synth.
WORD AlsaPortTechnology(unsigned int type);

}  // namespace tamrisk::mm
