// Cuts a stream of MIDI bytes into messages: short messages (with running
// status), System Exclusive runs, and real-time bytes that may arrive in the
// middle of either.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamrisk::mm {

class MidiInputParser {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        // A complete short message, status byte in the lowest byte.
        virtual void OnShortMessage(std::uint32_t packed) = 0;
        // Bytes that make no message: a data byte with no status, a message
        // cut short by the next status, an end of SysEx outside one.
        virtual void OnShortError(std::uint32_t packed) = 0;
        // Consecutive bytes of a SysEx, the F0 and the F7 included.
        virtual void OnSysExBytes(const std::uint8_t* bytes, std::size_t count) = 0;
        // The F7 of the current SysEx has been given.
        virtual void OnSysExEnd() = 0;
        // A status byte ended the current SysEx before its F7.
        virtual void OnSysExCut() = 0;
    };

    void Feed(const std::uint8_t* bytes, std::size_t count, Sink& sink);
    // Forgets any message in progress and the running status.
    void Reset();
    bool InSysEx() const { return inSysEx_; }

private:
    void Status(std::uint8_t status, Sink& sink);
    void Data(std::uint8_t byte, Sink& sink);
    void CutPending(Sink& sink);

    bool inSysEx_ = false;
    std::uint8_t status_ = 0;  // running status, 0 for none
    std::uint8_t needed_ = 0;  // data bytes the status takes
    std::uint8_t have_ = 0;    // data bytes received for it
    std::uint32_t packed_ = 0;
};

}  // namespace tamrisk::mm
