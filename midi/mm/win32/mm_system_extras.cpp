// The operations beyond the classic set, on the system's MIDI services.
#include <atomic>
#include <map>
#include <mutex>

#include "midi/mm/mm_api.h"

namespace tamrisk::mm {
namespace {

std::mutex gSentMutex;
std::map<HMIDIOUT, MIDIHDR*> gSentLast;  // the header a drain waits for

// The driver sets MHDR_DONE from its own thread.
bool Done(MIDIHDR* header) {
    const DWORD flags = std::atomic_ref<DWORD>(header->dwFlags).load(std::memory_order_acquire);
    return (flags & MHDR_DONE) != 0;
}

}  // namespace

MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
    const MMRESULT sent = ::midiOutLongMsg(handle, header, headerSize);
    std::lock_guard lock(gSentMutex);
    if (sent == MMSYSERR_NOERROR) {
        gSentLast[handle] = header;
    } else {
        gSentLast.erase(handle);
    }
    return sent;
}

MMRESULT midiOutClose(HMIDIOUT handle) {
    const MMRESULT closed = ::midiOutClose(handle);
    if (closed == MMSYSERR_NOERROR) {
        std::lock_guard lock(gSentMutex);
        gSentLast.erase(handle);
    }
    return closed;
}

MMRESULT midiOutDrain(HMIDIOUT handle, UINT timeoutMs) {
    MIDIHDR* header = nullptr;
    {
        std::lock_guard lock(gSentMutex);
        const auto found = gSentLast.find(handle);
        if (found != gSentLast.end()) header = found->second;
    }
    if (header == nullptr) return MMSYSERR_NOERROR;
    // Bounded: the system offers no event for a header that is done.
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (!Done(header)) {
        if (::GetTickCount64() >= deadline) return MIDIERR_STILLPLAYING;
        ::Sleep(1);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutGetOtherWriters(UINT deviceId, std::vector<std::string>& names) {
    names.clear();
    return deviceId < ::midiOutGetNumDevs() ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

}  // namespace tamrisk::mm
