/*
 * A state machine that takes one byte at a time and keeps its state between calls, so a message
 * split over several Feed calls still comes out whole.
 */
#include "tools/devsim/sysex_assembler.h"

namespace tamrisk::devsim {

void SysExAssembler::Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t id) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        if (b >= 0xF8) continue;  // real-time bytes may sit anywhere, even inside SysEx
        if (b == 0xF0) {
            if (inside_) onMessage_(message_, id_);
            message_.assign(1, b);
            inside_ = true;
            id_ = id;
        } else if (!inside_) {
            ++stray_;
        } else if (b == 0xF7) {
            message_.push_back(b);
            inside_ = false;
            onMessage_(message_, id_);
        } else if (b >= 0x80) {
            // F0 01 90 3C hands on F0 01 and counts two stray bytes: 90 here and 3C in the branch
            // for bytes outside a message.
            inside_ = false;
            onMessage_(message_, id_);
            ++stray_;
        } else {
            message_.push_back(b);
        }
    }
}

}  // namespace tamrisk::devsim
