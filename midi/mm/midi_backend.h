// The seam between the layer and a MIDI service. A backend lists the ports
// it offers now and opens connections to them; the layer above does the
// numbering, the buffer cycle and the notifications, the same for all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/mm/mm_api.h"

namespace tamrisk::mm {

struct PortInfo {
    std::string id;    // what the backend needs to find the port again
    std::string name;  // shown to the user; the layer cuts it to MAXPNAMELEN - 1 bytes
    WORD technology = MOD_SWSYNTH;
};

// Receives what an open input hears, on a normal thread of the backend
// (never a real-time one), in arrival order.
class InputListener {
public:
    virtual ~InputListener() = default;
    // Raw MIDI bytes: whole messages, or pieces of a long SysEx in order.
    virtual void OnMidiBytes(const std::uint8_t* bytes, std::size_t count) = 0;
    // The backend can hear nothing more on this input (its thread failed);
    // it has traced why. `code` tells the opener.
    virtual void OnInputFailed(MMRESULT code) { (void)code; }
};

class InputConnection {
public:
    virtual ~InputConnection() = default;  // closes: no OnMidiBytes after it returns
    // Both may be called by the input's own listener from inside
    // OnMidiBytes (see DeliveryLock); closing needs another thread.
    virtual MMRESULT Start() = 0;
    virtual void Stop() = 0;  // no OnMidiBytes after it returns
};

class OutputConnection {
public:
    virtual ~OutputConnection() = default;  // closes
    // Sends the bytes unchanged as one message; may return before they left,
    // but the bytes are the caller's again on return (copy what still waits).
    virtual MMRESULT Send(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual MMRESULT Drain(UINT timeoutMs) = 0;
};

// Whether a service can be reached now, in words for a person: "ALSA
// sequencer" "not available (no /dev/snd/seq)", "JACK" "no server 'name'".
struct ServiceState {
    std::string service;
    bool available = false;
    std::string state;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    // The ports on offer now, in a stable order; empty when the service is
    // not running (without printing anything).
    virtual std::vector<PortInfo> ListInputs() = 0;
    virtual std::vector<PortInfo> ListOutputs() = 0;
    virtual MMRESULT OpenInput(const PortInfo& port, InputListener& listener,
                               std::unique_ptr<InputConnection>& connection) = 0;
    virtual MMRESULT OpenOutput(const PortInfo& port,
                                std::unique_ptr<OutputConnection>& connection) = 0;
    // Other clients' ports connected to `destination` now, so writing to it
    // too (JACK: the port's connections; ALSA: its subscribers), this
    // process's own left out; empty where the service cannot tell.
    virtual std::vector<std::string> WritersTo(const PortInfo& /*destination*/) { return {}; }
    // A message is about to go out through another backend of the layer:
    // a reply to it may come back through this one (a device that hears on
    // one service and answers on another). Called on the sending thread.
    virtual void NoteSentElsewhere() {}
    // A request to the service went unanswered past its deadline.
    virtual bool Unanswered() const { return false; }
    // This process's mending of late cycles so far (see midiLateCycleRepairs).
    virtual LateCycleRepairs Repairs() const { return {}; }
    // The service's state now; a listing that is empty says why.
    virtual ServiceState State() { return {Name(), true, "available"}; }
    // From now on calls `changed` whenever a port may have appeared or gone,
    // or the service went away or came back: on a thread of the backend
    // (never a real-time one), so the callee only takes note. An empty
    // function stops the calls and returns once none is running. A backend
    // that cannot tell never calls.
    virtual void WatchPorts(std::function<void()> changed) { (void)changed; }
};

// The backends in device-number order. By default ALSA then JACK (those
// compiled in); tests may add or replace them. Lists are taken afresh at
// each mid*GetNumDevs call; opens use the latest list.
void SetBackends(std::vector<std::shared_ptr<Backend>> backends);
void AddBackend(std::shared_ptr<Backend> backend);
std::vector<std::shared_ptr<Backend>> Backends();
// Each backend's State(), in the same order.
std::vector<ServiceState> ServiceStates();

}  // namespace tamrisk::mm
