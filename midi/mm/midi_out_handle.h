// One open output: long messages go to the backend unchanged, each
// acknowledged to the opener's window.
#pragma once

#include <memory>
#include <mutex>

#include "midi/mm/midi_backend.h"

namespace tamrisk::mm::detail {

class MidiOutHandle {
public:
    MidiOutHandle(HMIDIOUT handle, NotificationWindow& window, std::shared_ptr<Backend> backend);
    ~MidiOutHandle();
    MidiOutHandle(const MidiOutHandle&) = delete;
    MidiOutHandle& operator=(const MidiOutHandle&) = delete;

    // Opens the backend's connection and posts MM_MOM_OPEN.
    MMRESULT Open(const PortInfo& port);
    // Sends a prepared header's bytes and posts MM_MOM_DONE; a failed send
    // returns the backend's code and posts nothing.
    MMRESULT LongMsg(MIDIHDR* header);
    MMRESULT Drain(UINT timeoutMs);
    // Closes and posts MM_MOM_CLOSE.
    MMRESULT Close();

private:
    void Post(UINT message, DWORD_PTR param);

    const HMIDIOUT handle_;
    NotificationWindow& window_;
    std::shared_ptr<Backend> backend_;  // outlives the connection
    std::mutex mutex_;
    std::unique_ptr<OutputConnection> connection_;
};

}  // namespace tamrisk::mm::detail
