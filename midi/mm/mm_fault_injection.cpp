/*
 * Keeps a list of armed faults and a call counter for each Call, in one table behind one mutex.
 * Tests fill the lists through FailNextCall; operations of the layer ask TakeFault on entry and
 * return at once when it gives a code.
 */
#include "midi/mm/mm_fault_injection.h"

#include <array>
#include <mutex>
#include <vector>

namespace tamrisk::mm::testing {
namespace {

// Relies on midiOutDrain being the last enumerator: a Call added after it would index past both
// arrays.
constexpr std::size_t kCallCount = static_cast<std::size_t>(Call::midiOutDrain) + 1;

struct ArmedFault {
    unsigned skip;
    MMRESULT code;
};

struct FaultTable {
    std::mutex mutex;
    std::array<std::vector<ArmedFault>, kCallCount> armed;
    std::array<std::size_t, kCallCount> calls{};
};

FaultTable& Table() {
    static FaultTable table;
    return table;
}

}  // namespace

void FailNextCall(Call call, MMRESULT code, unsigned skip) {
    FaultTable& t = Table();
    std::lock_guard lock(t.mutex);
    t.armed[static_cast<std::size_t>(call)].push_back({skip, code});
}

void ClearFaults() {
    FaultTable& t = Table();
    std::lock_guard lock(t.mutex);
    for (auto& list : t.armed) list.clear();
    t.calls.fill(0);
}

std::size_t CallCount(Call call) {
    FaultTable& t = Table();
    std::lock_guard lock(t.mutex);
    return t.calls[static_cast<std::size_t>(call)];
}

MMRESULT detail::TakeFault(Call call) {
    FaultTable& t = Table();
    std::lock_guard lock(t.mutex);
    const auto index = static_cast<std::size_t>(call);
    ++t.calls[index];
    auto& list = t.armed[index];
    MMRESULT code = MMSYSERR_NOERROR;
    // One call ages every waiting fault but fires at most one. With skips 0 and 1 armed, the first
    // call fires the first fault and lowers the other to 0, ready for the second call.
    for (auto it = list.begin(); it != list.end();) {
        if (it->skip == 0 && code == MMSYSERR_NOERROR) {
            code = it->code;
            it = list.erase(it);
        } else {
            if (it->skip > 0) --it->skip;
            ++it;
        }
    }
    return code;
}

}  // namespace tamrisk::mm::testing
