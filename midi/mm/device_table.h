// The layer's view of the backends: the list of backends in device-number
// order, and the table of ports taken from them at the last count.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "midi/mm/midi_backend.h"

namespace tamrisk::mm::detail {

struct DeviceEntry {
    std::shared_ptr<Backend> backend;
    PortInfo port;
};

// Retakes the table from every backend and returns its size.
UINT RefreshInputs();
UINT RefreshOutputs();

// The entry for a device number in the latest table (taken now when there
// is none yet); empty for a number past its end.
std::optional<DeviceEntry> InputDevice(UINT_PTR deviceId);
std::optional<DeviceEntry> OutputDevice(UINT_PTR deviceId);

// The backends a program gets when none were set: the compiled ones once
// its main installed them (InstallCompiledBackends), none otherwise.
using DefaultBackendsFactory = std::vector<std::shared_ptr<Backend>> (*)();
void SetDefaultBackendsFactory(DefaultBackendsFactory factory);

// Moves the port watch (midiWatchPorts) to the backends now in place.
void BackendsChanged();

}  // namespace tamrisk::mm::detail
