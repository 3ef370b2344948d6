/*
 * Numbers the backends' ports in one sequence per direction and keeps each table until it is
 * retaken or the backends change. A count, or a lookup that finds no table, copies the backend
 * list under the mutex, lists ports unlocked, and stores the result only if the generation still
 * matches. Later lookups read the stored table, so a device number keeps its meaning in between.
 * Defaults are installed lazily, on first use.
 */
#include "midi/mm/device_table.h"

#include <mutex>
#include <utility>

namespace tamrisk::mm {
namespace {

struct DeviceTable {
    std::mutex mutex;
    detail::DefaultBackendsFactory factory = nullptr;
    bool set = false;  // the backends were given, or the defaults installed
    std::vector<std::shared_ptr<Backend>> backends;
    unsigned generation = 0;  // bumped whenever the backends change
    // Empty means not taken yet; a table taken with no ports is a present, zero-length vector and
    // is not retaken by lookups.
    std::optional<std::vector<detail::DeviceEntry>> inputs;
    std::optional<std::vector<detail::DeviceEntry>> outputs;
};

DeviceTable& TheDeviceTable() {
    // Built on first call, so a static initializer in another unit can register its factory
    // whatever the initialization order.
    static DeviceTable table;
    return table;
}

// With the table locked.
void InstallDefaultsOnce(DeviceTable& r) {
    if (r.set) return;
    // Set even without a factory, so one registered after the first use is not consulted.
    r.set = true;
    if (r.factory != nullptr) r.backends = r.factory();
    ++r.generation;
}

using ListFn = std::vector<PortInfo> (Backend::*)();

std::vector<detail::DeviceEntry> TakeTable(const std::vector<std::shared_ptr<Backend>>& backends,
                                           ListFn list) {
    std::vector<detail::DeviceEntry> table;
    for (const auto& backend : backends) {
        if (!backend) continue;
        // Position is the device number: with two ports on the first backend and one on the
        // second, the second's port is number 2.
        for (auto& port : ((*backend).*list)()) table.push_back({backend, std::move(port)});
    }
    return table;
}

// Backends are asked without the table locked: listing may take a while
// (a JACK server that does not answer) and must not stall other callers.
UINT Refresh(std::optional<std::vector<detail::DeviceEntry>> DeviceTable::*slot, ListFn list) {
    DeviceTable& r = TheDeviceTable();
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
    // Returned even when the table was dropped; the next lookup then takes a new one.
    return count;
}

std::optional<detail::DeviceEntry> Lookup(
    std::optional<std::vector<detail::DeviceEntry>> DeviceTable::*slot, ListFn list,
    UINT_PTR deviceId) {
    DeviceTable& r = TheDeviceTable();
    bool taken = false;
    {
        std::lock_guard lock(r.mutex);
        taken = (r.*slot).has_value();
    }
    if (!taken) Refresh(slot, list);
    std::lock_guard lock(r.mutex);
    // Still empty when the backends were replaced during the refresh; the number is refused rather
    // than matched to an outdated list.
    if (!(r.*slot).has_value()) return std::nullopt;
    const auto& table = *(r.*slot);
    if (deviceId >= table.size()) return std::nullopt;
    // A copy, whose shared_ptr keeps the backend alive after the table is replaced.
    return table[deviceId];
}

}  // namespace

void SetBackends(std::vector<std::shared_ptr<Backend>> backends) {
    DeviceTable& r = TheDeviceTable();
    {
        std::lock_guard lock(r.mutex);
        r.set = true;
        r.backends = std::move(backends);
        ++r.generation;
        r.inputs.reset();
        r.outputs.reset();
    }
    // Called unlocked, because the mutex is not recursive and a call back into Backends() would
    // deadlock.
    detail::BackendsChanged();
}

void AddBackend(std::shared_ptr<Backend> backend) {
    DeviceTable& r = TheDeviceTable();
    {
        std::lock_guard lock(r.mutex);
        // Defaults go in first, so the added backend's ports are numbered after theirs.
        InstallDefaultsOnce(r);
        r.backends.push_back(std::move(backend));
        ++r.generation;
        r.inputs.reset();
        r.outputs.reset();
    }
    detail::BackendsChanged();
}

std::vector<std::shared_ptr<Backend>> Backends() {
    DeviceTable& r = TheDeviceTable();
    std::lock_guard lock(r.mutex);
    InstallDefaultsOnce(r);
    return r.backends;
}

std::vector<ServiceState> ServiceStates() {
    std::vector<ServiceState> states;
    // Not under the table's lock: a state may ask its service.
    for (const std::shared_ptr<Backend>& backend : Backends()) states.push_back(backend->State());
    return states;
}

namespace detail {

UINT RefreshInputs() {
    return Refresh(&DeviceTable::inputs, &Backend::ListInputs);
}
UINT RefreshOutputs() {
    return Refresh(&DeviceTable::outputs, &Backend::ListOutputs);
}

std::optional<DeviceEntry> InputDevice(UINT_PTR deviceId) {
    return Lookup(&DeviceTable::inputs, &Backend::ListInputs, deviceId);
}

std::optional<DeviceEntry> OutputDevice(UINT_PTR deviceId) {
    return Lookup(&DeviceTable::outputs, &Backend::ListOutputs, deviceId);
}

void SetDefaultBackendsFactory(DefaultBackendsFactory factory) {
    DeviceTable& r = TheDeviceTable();
    std::lock_guard lock(r.mutex);
    r.factory = factory;
}

}  // namespace detail
}  // namespace tamrisk::mm
