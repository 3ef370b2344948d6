/*
 * Works out each message of a cycle from its index and the cycle number, so nothing is stored
 * between calls. Size and Fill both go through KindOf and therefore agree on the kind; a caller
 * reserves Size(i) bytes and then has Fill write that message.
 */
#include "tools/devsim/other_traffic.h"

#include <cstring>

#include "engine/sysex_frame.h"

namespace tamrisk::devsim {

OtherTraffic::Kind OtherTraffic::KindOf(int i) const {
    // First, so that it finds an input buffer free at the host.
    if (badAck_ && i == 0) return Kind::BadAck;
    // Ten messages make one round: a long one, five clocks at the odd slots and four note-ons at
    // 2, 4, 6 and 8. With a bad acknowledgement at 0, the first long one comes at 10.
    const int slot = i % 10;
    if (slot == 0) return Kind::LongSysEx;
    return slot % 2 == 1 ? Kind::Clock : Kind::NoteOn;
}

std::size_t OtherTraffic::Size(int i) const {
    switch (KindOf(i)) {
        case Kind::LongSysEx:
            return kLongest;
        case Kind::Clock:
            return 1;
        case Kind::NoteOn:
            return 3;
        case Kind::BadAck:
            return kShortFrameLength;
    }
    return 0;
}

void OtherTraffic::Fill(std::uint64_t cycle, int i, std::uint8_t* out) const {
    // Masked to seven bits, since a MIDI data byte must stay below 0x80; after 127 it starts again
    // at 0.
    const auto turn = static_cast<std::uint8_t>((cycle + static_cast<std::uint64_t>(i)) & 0x7F);
    switch (KindOf(i)) {
        case Kind::LongSysEx:
            // Another maker's identifier (0x43), then data bytes only.
            out[0] = 0xF0;
            out[1] = 0x43;
            out[2] = 0x10;
            out[3] = 0x4C;
            for (std::size_t k = 4; k + 1 < kLongest; ++k) {
                out[k] = static_cast<std::uint8_t>((turn + k) & 0x7F);
            }
            out[kLongest - 1] = 0xF7;
            return;
        case Kind::Clock:
            out[0] = 0xF8;
            return;
        case Kind::NoteOn:
            out[0] = static_cast<std::uint8_t>(0x90 | (i & 0x0F));
            out[1] = static_cast<std::uint8_t>(0x30 + turn % 48);
            out[2] = 0x40;
            return;
        case Kind::BadAck: {
            const std::uint8_t ack[] = {0xF0,
                                        kManufacturerId[0],
                                        kManufacturerId[1],
                                        kManufacturerId[2],
                                        rspAck,
                                        0x00,
                                        0x00,
                                        0x00,
                                        0x00,
                                        0xF7};
            std::memcpy(out, ack, sizeof ack);
            // The sum covers the seven bytes after 0xF0. Flipping its lowest bit is certain to
            // make it wrong and keeps a value below 0x80 below it.
            out[8] = static_cast<std::uint8_t>(SysExChecksum(out + 1, 7) ^ 0x01);
            return;
        }
    }
}

}  // namespace tamrisk::devsim
