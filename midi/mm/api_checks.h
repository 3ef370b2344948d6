// Argument checks that the input and output halves of the layer share.
#pragma once

#include "midi/mm/mm_api.h"

namespace tamrisk::mm::detail {

inline bool BadHeader(const MIDIHDR* header, UINT headerSize) {
    return header == nullptr || headerSize < sizeof(MIDIHDR);
}

// What both opens check before they look for the device; on success
// `window` is the receiver named by dwCallback.
inline MMRESULT CheckOpenArguments(DWORD_PTR dwCallback, DWORD flags, NotificationWindow*& window) {
    if (flags != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
    window = reinterpret_cast<NotificationWindow*>(dwCallback);
    return window == nullptr ? MMSYSERR_INVALPARAM : MMSYSERR_NOERROR;
}

// Preparing only marks the header: the layer keeps nothing else for it.
inline MMRESULT PrepareHeader(MIDIHDR* header, UINT headerSize) {
    if (BadHeader(header, headerSize) || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

}  // namespace tamrisk::mm::detail
