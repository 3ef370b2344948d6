// Other senders' messages beside the device's replies on its output, as a
// merger, a thru chain or a wrongly chosen input port delivers them:
// another maker's 300-byte System Exclusive message, note-ons and MIDI
// clock in turn, and optionally, first in each cycle, an acknowledgement
// with the device's header and a wrong checksum. Nothing is allocated, so the JACK
// process callback can write them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamrisk::devsim {

class OtherTraffic {
public:
    static constexpr std::size_t kLongest = 300;

    OtherTraffic(int perCycle, bool badAck) : perCycle_(perCycle), badAck_(badAck) {}

    int PerCycle() const { return perCycle_; }
    // The length of message i of a cycle, 0 <= i < PerCycle().
    std::size_t Size(int i) const;
    // Writes message i of cycle `cycle` to `out` (Size(i) bytes). Notes and
    // a byte of the long message change from cycle to cycle, as live
    // traffic does.
    void Fill(std::uint64_t cycle, int i, std::uint8_t* out) const;

private:
    enum class Kind { LongSysEx, Clock, NoteOn, BadAck };
    Kind KindOf(int i) const;

    int perCycle_;
    bool badAck_;
};

}  // namespace tamrisk::devsim
