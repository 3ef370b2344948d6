// One open input: the queue of the opener's buffers, filled in order from
// what the backend hears, and handed back to the opener's window.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "midi/mm/midi_backend.h"
#include "midi/mm/midi_input_parser.h"

namespace tamrisk::mm::detail {

// The result code of an open input whose backend can hear nothing more, 0
// for none: sends fail with it until that input is closed, so a download
// ends with a message instead of waiting for replies that cannot come.
MMRESULT InputFailure();

class MidiInHandle final : public InputListener, private MidiInputParser::Sink {
public:
    MidiInHandle(HMIDIIN handle, NotificationWindow& window, std::shared_ptr<Backend> backend);
    ~MidiInHandle() override;
    MidiInHandle(const MidiInHandle&) = delete;
    MidiInHandle& operator=(const MidiInHandle&) = delete;

    // Opens the backend's connection and posts MM_MIM_OPEN.
    MMRESULT Open(const PortInfo& port);
    MMRESULT AddBuffer(MIDIHDR* header);
    MMRESULT Start();
    // Stops input and hands every queued buffer back, in order.
    MMRESULT Reset();
    // Hands back what is still queued, as Reset does, closes and posts
    // MM_MIM_CLOSE.
    MMRESULT Close();
    // SysEx bytes that found no queued buffer.
    DWORD DroppedBytes() const;

    void OnMidiBytes(const std::uint8_t* bytes, std::size_t count) override;
    // The download is then ended at its next send (see InputFailure).
    void OnInputFailed(MMRESULT code) override;

private:
    void OnShortMessage(std::uint32_t packed) override;
    void OnShortError(std::uint32_t packed) override;
    void OnSysExBytes(const std::uint8_t* bytes, std::size_t count) override;
    void OnSysExEnd() override;
    void OnSysExCut() override;

    // With mutex_ held.
    void Post(UINT message, DWORD_PTR param);
    void HandBackHead(UINT message);

    const HMIDIIN handle_;
    NotificationWindow& window_;
    std::shared_ptr<Backend> backend_;  // outlives the connection
    // Held around every use of connection_, and by Close when it takes it;
    // not mutex_, which a delivery that Stop waits for needs.
    std::mutex connectionMutex_;
    std::unique_ptr<InputConnection> connection_;
    bool failed_ = false;  // under mutex_

    mutable std::mutex mutex_;
    std::deque<MIDIHDR*> queue_;
    MidiInputParser parser_;
    bool started_ = false;
    // Part of the current SysEx was dropped, so what the head buffer holds of
    // it is not the whole message.
    bool sysExBroken_ = false;
    DWORD dropped_ = 0;
};

}  // namespace tamrisk::mm::detail
