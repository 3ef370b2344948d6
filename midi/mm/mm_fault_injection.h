// A seam for tests: makes a chosen call of the MIDI layer fail with a chosen
// result code, so every failure path of the port operations can be reached
// over a working backend. The shipped programs never arm it.
#pragma once

#include <cstddef>

#include "midi/mm/mm_api.h"

namespace tamrisk::mm::testing {

enum class Call {
    midiInGetDevCapsA,
    midiOutGetDevCapsA,
    midiInOpen,
    midiInPrepareHeader,
    midiInAddBuffer,
    midiInStart,
    midiInReset,
    midiInClose,
    midiOutOpen,
    midiOutPrepareHeader,
    midiOutLongMsg,
    midiOutClose,
    midiOutDrain,
};

// The call after the next `skip` calls of `call` returns `code` and does
// nothing else. Several armed faults count independently.
void FailNextCall(Call call, MMRESULT code, unsigned skip = 0);

// Disarms every fault.
void ClearFaults();

// Calls of `call` made since the last ClearFaults (failed ones included).
std::size_t CallCount(Call call);

// Clears faults and counts on entry and on exit.
class ScopedFaults {
public:
    ScopedFaults() { ClearFaults(); }
    ~ScopedFaults() { ClearFaults(); }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;
};

namespace detail {
// Counts the call; the armed code when it is to fail, else MMSYSERR_NOERROR.
MMRESULT TakeFault(Call call);
}  // namespace detail

}  // namespace tamrisk::mm::testing
