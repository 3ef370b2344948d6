// The ALSA sequencer, where /dev/snd/seq exists.
#pragma once

#include <memory>

#include "midi/mm/midi_backend.h"

namespace tamrisk::mm {

// A backend that contributes no ports where the sequencer cannot be opened.
std::shared_ptr<Backend> MakeAlsaBackend();

}  // namespace tamrisk::mm
