/*
 * Classifies ports from their bit masks alone, without asking the sequencer. The direction tests
 * share one check of the capability bits. The technology comes from the first rule that matches,
 * so the order of its tests matters.
 */
#include "midi/mm/backends/alsa/alsa_port_class.h"

#include <alsa/asoundlib.h>

namespace tamrisk::mm {
namespace {

bool Offers(unsigned int capability, unsigned int wanted) {
    // All wanted bits must be set: a port with READ but not SUBS_READ is refused.
    return (capability & wanted) == wanted && (capability & SND_SEQ_PORT_CAP_NO_EXPORT) == 0;
}

}  // namespace

bool IsAlsaInputPort(unsigned int capability) {
    return Offers(capability, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
}

bool IsAlsaOutputPort(unsigned int capability) {
    return Offers(capability, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
}

WORD AlsaPortTechnology(unsigned int type) {
    constexpr unsigned int synth = SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER |
                                   SND_SEQ_PORT_TYPE_SAMPLE | SND_SEQ_PORT_TYPE_DIRECT_SAMPLE;
    constexpr unsigned int software = SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_APPLICATION;
    // Tested before the plain HARDWARE rule, which would otherwise report a hardware synth as
    // MOD_MIDIPORT.
    if ((type & synth) != 0) {
        return (type & SND_SEQ_PORT_TYPE_HARDWARE) != 0 ? MOD_SYNTH : MOD_SWSYNTH;
    }
    if ((type & SND_SEQ_PORT_TYPE_HARDWARE) != 0) return MOD_MIDIPORT;
    if ((type & SND_SEQ_PORT_TYPE_PORT) != 0 && (type & software) == 0) return MOD_MIDIPORT;
    return MOD_SWSYNTH;
}

}  // namespace tamrisk::mm
