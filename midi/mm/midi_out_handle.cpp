/*
 * Passes a caller's long messages to a backend connection and reports open, done and close to the
 * opener's window. Open obtains the connection, LongMsg and Drain use it under mutex_, and Close
 * takes it away, after which both answer MMSYSERR_INVALHANDLE. Sending also depends on state
 * shared with the input handles: while InputFailure reports a code, LongMsg returns it and sends
 * nothing.
 */
#include "midi/mm/midi_out_handle.h"

#include <utility>

#include "midi/mm/midi_in_handle.h"

namespace tamrisk::mm::detail {

MidiOutHandle::MidiOutHandle(HMIDIOUT handle, NotificationWindow& window,
                             std::shared_ptr<Backend> backend)
    : handle_(handle), window_(window), backend_(std::move(backend)) {}

MidiOutHandle::~MidiOutHandle() {
    // Ends the connection silently: only Close posts MM_MOM_CLOSE.
    connection_.reset();
}

MMRESULT MidiOutHandle::Open(const PortInfo& port) {
    std::unique_ptr<OutputConnection> connection;
    const MMRESULT result = backend_->OpenOutput(port, connection);
    if (result != MMSYSERR_NOERROR) return result;
    // Success without a connection counts as a failure, so no MM_MOM_OPEN goes out.
    if (!connection) return MMSYSERR_ERROR;
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
    Post(MM_MOM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT MidiOutHandle::LongMsg(MIDIHDR* header) {
    if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    if (header->lpData == nullptr || header->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(mutex_);
    if (!connection_) return MMSYSERR_INVALHANDLE;
    // The replies could not come back: a dead input ends the dialogue here.
    if (const MMRESULT failure = InputFailure(); failure != MMSYSERR_NOERROR) return failure;
    // Cleared before the send, so that after a failed one the header does not look finished.
    header->dwFlags &= ~MHDR_DONE;
    // Told before the message goes, so that no reply can overtake the news.
    for (const auto& other : Backends()) {
        if (other != nullptr && other != backend_) other->NoteSentElsewhere();
    }
    const MMRESULT result = connection_->Send(reinterpret_cast<const std::uint8_t*>(header->lpData),
                                              header->dwBufferLength);
    if (result != MMSYSERR_NOERROR) return result;
    // The backend has taken its own copy: the header is free again.
    header->dwFlags |= MHDR_DONE;
    Post(MM_MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    return MMSYSERR_NOERROR;
}

MMRESULT MidiOutHandle::Drain(UINT timeoutMs) {
    std::lock_guard lock(mutex_);
    if (!connection_) return MMSYSERR_INVALHANDLE;
    return connection_->Drain(timeoutMs);
}

MMRESULT MidiOutHandle::Close() {
    std::unique_ptr<OutputConnection> connection;
    {
        std::lock_guard lock(mutex_);
        // Taken under the lock, destroyed outside it: a LongMsg or Drain in progress finishes
        // first, and later ones find no connection.
        connection = std::move(connection_);
    }
    connection.reset();
    Post(MM_MOM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

void MidiOutHandle::Post(UINT message, DWORD_PTR param) {
    window_.PostNotification(message, reinterpret_cast<DWORD_PTR>(handle_), param);
}

}  // namespace tamrisk::mm::detail
