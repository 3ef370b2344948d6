// The operations beyond the classic set, on the system's MIDI services.
#include "midi/mm/mm_api.h"

namespace tamrisk::mm {

MMRESULT midiOutDrain(HMIDIOUT /*handle*/, UINT /*timeoutMs*/) {
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutGetOtherWriters(UINT deviceId, std::vector<std::string>& names) {
    names.clear();
    return deviceId < ::midiOutGetNumDevs() ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

}  // namespace tamrisk::mm
