// The output half of the layer's operations.
#include <algorithm>
#include <cstring>
#include <memory>

#include "midi/mm/api_checks.h"
#include "midi/mm/device_table.h"
#include "midi/mm/handle_registry.h"
#include "midi/mm/midi_out_handle.h"
#include "midi/mm/mm_api.h"
#include "midi/mm/mm_fault_injection.h"

namespace tamrisk::mm {
namespace {

using detail::BadHeader;
using testing::Call;
using testing::detail::TakeFault;

// Outputs are kept apart from inputs, though both take their values from NextHandleValue.
detail::HandleRegistry<detail::MidiOutHandle>& Outputs() {
    static detail::HandleRegistry<detail::MidiOutHandle> registry;
    return registry;
}

// The caller shares ownership of the port while it works, so a concurrent midiOutClose cannot
// destroy it under a running send.
std::shared_ptr<detail::MidiOutHandle> Find(HMIDIOUT handle) {
    return Outputs().Find(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace

UINT midiOutGetNumDevs() {
    return detail::RefreshOutputs();
}

MMRESULT midiOutGetDevCapsA(UINT_PTR deviceId, MIDIOUTCAPSA* caps, UINT capsSize) {
    if (MMRESULT fault = TakeFault(Call::midiOutGetDevCapsA)) return fault;
    if (caps == nullptr || capsSize == 0) return MMSYSERR_INVALPARAM;
    const auto device = detail::OutputDevice(deviceId);
    if (!device) return MMSYSERR_BADDEVICEID;
    MIDIOUTCAPSA record{};
    const auto& name = device->port.name;
    // Stops one short of the field's size; the zeroed record supplies the terminator.
    std::memcpy(record.szPname, name.data(), std::min<std::size_t>(name.size(), MAXPNAMELEN - 1));
    record.wTechnology = device->port.technology;
    // All sixteen channel bits are set, whatever the device.
    record.wChannelMask = 0xFFFF;
    // Copies no more than the caller has room for, and no more than the record holds.
    std::memcpy(caps, &record, std::min<std::size_t>(capsSize, sizeof record));
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR dwCallback, DWORD_PTR /*instance*/,
                     DWORD flags) {
    if (MMRESULT fault = TakeFault(Call::midiOutOpen)) return fault;
    if (handle == nullptr) return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    NotificationWindow* window = nullptr;
    if (MMRESULT bad = detail::CheckOpenArguments(dwCallback, flags, window)) return bad;
    const auto device = detail::OutputDevice(deviceId);
    if (!device) return MMSYSERR_BADDEVICEID;

    const std::uintptr_t value = detail::NextHandleValue();
    const auto opened = reinterpret_cast<HMIDIOUT>(value);
    // The backend given here is also the one that LongMsg leaves out when it tells the others of a
    // send.
    auto port = std::make_shared<detail::MidiOutHandle>(opened, *window, device->backend);
    const MMRESULT result = port->Open(device->port);
    // Nothing has been registered yet, so a failure needs no undoing: the port goes with this
    // scope.
    if (result != MMSYSERR_NOERROR) return result;
    Outputs().Insert(value, std::move(port));
    *handle = opened;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
    if (MMRESULT fault = TakeFault(Call::midiOutPrepareHeader)) return fault;
    // Any open output will do: the header is not tied to this port.
    if (!Find(handle)) return MMSYSERR_INVALHANDLE;
    return detail::PrepareHeader(header, headerSize);
}

MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
    if (MMRESULT fault = TakeFault(Call::midiOutLongMsg)) return fault;
    const auto port = Find(handle);
    if (!port) return MMSYSERR_INVALHANDLE;
    // The handle is checked first, so a bad header on a closed port gives MMSYSERR_INVALHANDLE.
    // LongMsg itself reads the header at once and relies on this check.
    if (BadHeader(header, headerSize)) return MMSYSERR_INVALPARAM;
    return port->LongMsg(header);
}

MMRESULT midiOutClose(HMIDIOUT handle) {
    if (MMRESULT fault = TakeFault(Call::midiOutClose)) return fault;
    const auto port = Find(handle);
    if (!port) return MMSYSERR_INVALHANDLE;
    // Erased before Close, the reverse of midiInClose: new calls stop finding the handle at once,
    // while the local shared_ptr keeps the port alive. A send already running holds its own
    // reference, and Close waits for it at the port's mutex.
    Outputs().Erase(reinterpret_cast<std::uintptr_t>(handle));
    return port->Close();
}

MMRESULT midiOutDrain(HMIDIOUT handle, UINT timeoutMs) {
    if (MMRESULT fault = TakeFault(Call::midiOutDrain)) return fault;
    const auto port = Find(handle);
    // The port's mutex is held for the whole drain, so a send or a close on the same handle waits
    // until it returns.
    return port ? port->Drain(timeoutMs) : MMSYSERR_INVALHANDLE;
}

MMRESULT midiOutGetOtherWriters(UINT deviceId, std::vector<std::string>& names) {
    // Emptied first, so that a bad device number leaves no names from an earlier call.
    names.clear();
    const auto device = detail::OutputDevice(deviceId);
    if (!device) return MMSYSERR_BADDEVICEID;
    // Goes by device number, so the port need not be open.
    names = device->backend->WritersTo(device->port);
    return MMSYSERR_NOERROR;
}

bool midiServiceUnanswered() {
    // Held in a local, so that begin and end belong to the same list.
    const auto backends = Backends();
    // One unanswered backend is enough; with no backends the result is false.
    return std::any_of(backends.begin(), backends.end(),
                       [](const std::shared_ptr<Backend>& b) { return b->Unanswered(); });
}

// Adds up the counters of all backends: if one dropped 2 events and another 3, they contribute 5
// to eventsDropped.
LateCycleRepairs midiLateCycleRepairs() {
    LateCycleRepairs sum;
    for (const std::shared_ptr<Backend>& b : Backends()) {
        const LateCycleRepairs r = b->Repairs();
        sum.eventsDropped += r.eventsDropped;
        sum.handedOverAgain += r.handedOverAgain;
    }
    return sum;
}

}  // namespace tamrisk::mm
