// The services a program uses when it sets none itself: the ALSA sequencer,
// then JACK, those that were built. Linking the full MIDI library pulls this
// unit in (see the anchor below), which installs them at start-up.
#include "midi/mm/device_table.h"

#if defined(TAMRISK_HAVE_ALSA)
#include "midi/mm/alsa/alsa_backend.h"
#endif
#if defined(TAMRISK_HAVE_JACK)
#include "midi/mm/jack/jack_backend.h"
#endif

namespace tamrisk::mm {
namespace {

std::vector<std::shared_ptr<Backend>> MakeDefaultBackends() {
    std::vector<std::shared_ptr<Backend>> backends;
#if defined(TAMRISK_HAVE_ALSA)
    backends.push_back(MakeAlsaBackend());
#endif
#if defined(TAMRISK_HAVE_JACK)
    backends.push_back(MakeJackBackend());
#endif
    return backends;
}

const bool installed = (detail::SetDefaultBackendsFactory(&MakeDefaultBackends), true);

}  // namespace
}  // namespace tamrisk::mm

// Named on the link line of every user of the library, so the linker keeps
// this unit although nothing calls into it.
extern "C" const bool tamrisk_midi_default_backends = tamrisk::mm::installed;
