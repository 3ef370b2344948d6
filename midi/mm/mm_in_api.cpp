// The input half of the layer's operations.
#include <algorithm>
#include <cstring>
#include <memory>

#include "midi/mm/api_checks.h"
#include "midi/mm/device_table.h"
#include "midi/mm/handle_registry.h"
#include "midi/mm/midi_in_handle.h"
#include "midi/mm/mm_api.h"
#include "midi/mm/mm_fault_injection.h"

namespace tamrisk::mm {
namespace {

using detail::BadHeader;
using testing::Call;
using testing::detail::TakeFault;

// Created on first use. midiInOpen puts a port in, and midiInClose takes it out.
detail::HandleRegistry<detail::MidiInHandle>& Inputs() {
    static detail::HandleRegistry<detail::MidiInHandle> registry;
    return registry;
}

// The shared_ptr keeps the port alive for the caller's whole operation, even if another thread
// closes and erases the handle meanwhile.
std::shared_ptr<detail::MidiInHandle> Find(HMIDIIN handle) {
    return Inputs().Find(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace

UINT midiInGetNumDevs() {
    return detail::RefreshInputs();
}

MMRESULT midiInGetDevCapsA(UINT_PTR deviceId, MIDIINCAPSA* caps, UINT capsSize) {
    // Asked before the arguments are checked, so a call with bad arguments is counted too and an
    // armed fault wins over their error.
    if (MMRESULT fault = TakeFault(Call::midiInGetDevCapsA)) return fault;
    if (caps == nullptr || capsSize == 0) return MMSYSERR_INVALPARAM;
    const auto device = detail::InputDevice(deviceId);
    if (!device) return MMSYSERR_BADDEVICEID;
    // Zeroed, so that a name cut to MAXPNAMELEN - 1 characters is still terminated and the fields
    // not set here read 0.
    MIDIINCAPSA record{};
    const auto& name = device->port.name;
    std::memcpy(record.szPname, name.data(), std::min<std::size_t>(name.size(), MAXPNAMELEN - 1));
    // A smaller capsSize gets the leading bytes of the record; with a larger one, the bytes beyond
    // the record stay untouched.
    std::memcpy(caps, &record, std::min<std::size_t>(capsSize, sizeof record));
    return MMSYSERR_NOERROR;
}

MMRESULT midiInOpen(HMIDIIN* handle, UINT deviceId, DWORD_PTR dwCallback, DWORD_PTR /*instance*/,
                    DWORD flags) {
    if (MMRESULT fault = TakeFault(Call::midiInOpen)) return fault;
    if (handle == nullptr) return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    NotificationWindow* window = nullptr;
    if (MMRESULT bad = detail::CheckOpenArguments(dwCallback, flags, window)) return bad;
    const auto device = detail::InputDevice(deviceId);
    if (!device) return MMSYSERR_BADDEVICEID;

    // Drawn before the port exists, because the port sends this value with each of its
    // notifications.
    const std::uintptr_t value = detail::NextHandleValue();
    const auto opened = reinterpret_cast<HMIDIIN>(value);
    auto port = std::make_shared<detail::MidiInHandle>(opened, *window, device->backend);
    const MMRESULT result = port->Open(device->port);
    // A port that failed to open is destroyed here unregistered, and the caller's handle stays
    // null.
    if (result != MMSYSERR_NOERROR) return result;
    Inputs().Insert(value, std::move(port));
    *handle = opened;
    return MMSYSERR_NOERROR;
}

MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, UINT headerSize) {
    if (MMRESULT fault = TakeFault(Call::midiInPrepareHeader)) return fault;
    // The port is needed only to prove the handle is open; the preparation itself works on the
    // header alone.
    if (!Find(handle)) return MMSYSERR_INVALHANDLE;
    return detail::PrepareHeader(header, headerSize);
}

MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, UINT headerSize) {
    if (MMRESULT fault = TakeFault(Call::midiInAddBuffer)) return fault;
    const auto port = Find(handle);
    if (!port) return MMSYSERR_INVALHANDLE;
    // Has to come before AddBuffer, which reads the header's flags straight away.
    if (BadHeader(header, headerSize)) return MMSYSERR_INVALPARAM;
    return port->AddBuffer(header);
}

MMRESULT midiInStart(HMIDIIN handle) {
    if (MMRESULT fault = TakeFault(Call::midiInStart)) return fault;
    const auto port = Find(handle);
    // A port already started answers MMSYSERR_NOERROR without starting its connection again.
    return port ? port->Start() : MMSYSERR_INVALHANDLE;
}

MMRESULT midiInReset(HMIDIIN handle) {
    if (MMRESULT fault = TakeFault(Call::midiInReset)) return fault;
    const auto port = Find(handle);
    return port ? port->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT midiInClose(HMIDIIN handle) {
    if (MMRESULT fault = TakeFault(Call::midiInClose)) return fault;
    const auto port = Find(handle);
    if (!port) return MMSYSERR_INVALHANDLE;
    const MMRESULT result = port->Close();
    // Erased after Close, so the handle can still be found while the queued buffers are handed
    // back and MM_MIM_CLOSE is posted.
    if (result == MMSYSERR_NOERROR) Inputs().Erase(reinterpret_cast<std::uintptr_t>(handle));
    return result;
}

// Not subject to fault injection. The count runs from the opening of the port: midiInReset does
// not set it back.
MMRESULT midiInGetDroppedBytes(HMIDIIN handle, DWORD* count) {
    if (count == nullptr) return MMSYSERR_INVALPARAM;
    const auto port = Find(handle);
    if (!port) return MMSYSERR_INVALHANDLE;
    *count = port->DroppedBytes();
    return MMSYSERR_NOERROR;
}

}  // namespace tamrisk::mm
