/*
 * Keeps one process-wide list of MIDI backends and, built from it, a numbered table of input ports
 * and another of output ports. A refresh copies the backends under the registry's mutex, lists
 * their ports unlocked, then locks again and stores the table if the generation has not moved. A
 * device lookup builds a missing table by the same path and then indexes it. Changing the backends
 * bumps the generation and drops both tables, so the next lookup lists again.
 */
#include "device_table.h"

#include <mutex>
#include <utility>

namespace tamrisk::mm {
namespace {

struct Registry {
    std::mutex mutex;
    detail::DefaultBackendsFactory factory = nullptr;
    bool set = false;  // the backends were given, or the defaults installed
    std::vector<std::shared_ptr<Backend>> backends;
    unsigned generation = 0;  // bumped whenever the backends change
    std::optional<std::vector<detail::DeviceEntry>> inputs;
    std::optional<std::vector<detail::DeviceEntry>> outputs;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// With the registry locked.
void InstallDefaultsOnce(Registry& r) {
    if (r.set) return;
    // Set even when there is no factory, so a factory has to be registered before the first call
    // that needs the backends; one given later is not called.
    r.set = true;
    // The factory runs with the mutex held and must not call back into this registry, because
    // std::mutex is not recursive.
    if (r.factory != nullptr) r.backends = r.factory();
    ++r.generation;
}

using ListFn = std::vector<PortInfo> (Backend::*)();

// A device number is a position in the joined table: with two ports from the first backend and
// three from the second, number 3 is the second backend's second port. Null backends take up no
// numbers.
std::vector<detail::DeviceEntry> TakeTable(const std::vector<std::shared_ptr<Backend>>& backends,
                                           ListFn list) {
    std::vector<detail::DeviceEntry> table;
    for (const auto& backend : backends) {
        if (!backend) continue;
        for (auto& port : ((*backend).*list)()) table.push_back({backend, std::move(port)});
    }
    return table;
}

// Backends are asked without the registry locked: listing may take a while
// (a JACK server that does not answer) and must not stall other callers.
UINT Refresh(std::optional<std::vector<detail::DeviceEntry>> Registry::*slot, ListFn list) {
    Registry& r = TheRegistry();
    std::vector<std::shared_ptr<Backend>> backends;
    unsigned generation = 0;
    {
        std::lock_guard lock(r.mutex);
        InstallDefaultsOnce(r);
        backends = r.backends;
        generation = r.generation;
    }
    auto table = TakeTable(backends, list);
    const auto count = static_cast<UINT>(table.size());
    std::lock_guard lock(r.mutex);
    // A table of backends replaced meanwhile is not kept.
    if (r.generation == generation) r.*slot = std::move(table);
    return count;
}

std::optional<detail::DeviceEntry> Lookup(
    std::optional<std::vector<detail::DeviceEntry>> Registry::*slot, ListFn list,
    UINT_PTR deviceId) {
    Registry& r = TheRegistry();
    bool taken = false;
    {
        std::lock_guard lock(r.mutex);
        taken = (r.*slot).has_value();
    }
    if (!taken) Refresh(slot, list);
    std::lock_guard lock(r.mutex);
    // Still empty when the backends were replaced during or just after the listing; the caller
    // then gets no device rather than one of the old backends.
    if (!(r.*slot).has_value()) return std::nullopt;
    const auto& table = *(r.*slot);
    if (deviceId >= table.size()) return std::nullopt;
    return table[deviceId];
}

}  // namespace

void SetBackends(std::vector<std::shared_ptr<Backend>> backends) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.set = true;
    r.backends = std::move(backends);
    ++r.generation;
    r.inputs.reset();
    r.outputs.reset();
}

void AddBackend(std::shared_ptr<Backend> backend) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // The defaults go in first, so an added backend joins them, whereas SetBackends marks the
    // registry as set and so keeps them out.
    InstallDefaultsOnce(r);
    r.backends.push_back(std::move(backend));
    ++r.generation;
    r.inputs.reset();
    r.outputs.reset();
}

std::vector<std::shared_ptr<Backend>> Backends() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    InstallDefaultsOnce(r);
    return r.backends;
}

namespace detail {

UINT RefreshInputs() { return Refresh(&Registry::inputs, &Backend::ListInputs); }
UINT RefreshOutputs() { return Refresh(&Registry::outputs, &Backend::ListOutputs); }

std::optional<DeviceEntry> InputDevice(UINT_PTR deviceId) {
    return Lookup(&Registry::inputs, &Backend::ListInputs, deviceId);
}

std::optional<DeviceEntry> OutputDevice(UINT_PTR deviceId) {
    return Lookup(&Registry::outputs, &Backend::ListOutputs, deviceId);
}

void SetDefaultBackendsFactory(DefaultBackendsFactory factory) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.factory = factory;
}

}  // namespace detail
}  // namespace tamrisk::mm
