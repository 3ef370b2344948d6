/*
 * Collects the backends selected by the build's macros and registers the function that makes them
 * as the default factory.
 */
#include "midi/mm/backends/compiled_backends.h"

#include "midi/mm/device_table.h"

#if defined(TAMRISK_HAVE_ALSA)
#include "midi/mm/backends/alsa/alsa_backend.h"
#endif
#if defined(TAMRISK_HAVE_JACK)
#include "midi/mm/backends/jack/jack_backend.h"
#endif

namespace tamrisk::mm {

std::vector<std::shared_ptr<Backend>> CompiledBackends() {
    // Stays empty when neither macro is defined.
    std::vector<std::shared_ptr<Backend>> backends;
#if defined(TAMRISK_HAVE_ALSA)
    backends.push_back(MakeAlsaBackend());
#endif
#if defined(TAMRISK_HAVE_JACK)
    backends.push_back(MakeJackBackend());
#endif
    return backends;
}

void InstallCompiledBackends() {
    // Hands over the function itself, so no backend is made here.
    detail::SetDefaultBackendsFactory(&CompiledBackends);
}

}  // namespace tamrisk::mm
