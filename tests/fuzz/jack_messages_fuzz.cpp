// The JACK input's hand-over of events from the process thread to the
// reader: arbitrary events pushed into the message ring and taken out
// whole or in pieces, in any interleaving. Every event comes out whole and
// in order, or was refused at the push because it did not fit (the input
// counts that as an overrun); a reader's buffer too short for one skips
// exactly that event.
//
// The input: byte 0 chooses the ring's size (64 to 16384 bytes); then
// operations: 0x00-0x7F pushes an event of that many + 1 bytes taken from
// the input; 0x80-0xBF pops one into a buffer of (op & 63) * 4 + 1 bytes;
// 0xC0-0xFF reads the current event in pieces of (op & 63) + 1 bytes.
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "midi/mm/backends/jack/midi_message_ring.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tamrisk::mm::MidiMessageRing;
    if (size < 1) return 0;
    MidiMessageRing ring(64u << (data[0] % 9));
    FUZZ_CHECK(ring.Valid());
    std::deque<std::vector<std::uint8_t>> queued;  // what must come out, in order
    std::size_t frontRead = 0;                     // of queued.front(), read in pieces

    std::size_t i = 1;
    while (i < size) {
        const std::uint8_t op = data[i++];
        if (op < 0x80) {
            const std::size_t n = std::min<std::size_t>(op + 1u, size - i);
            if (n == 0) break;
            const std::unique_ptr<std::uint8_t[]> event = std::make_unique<std::uint8_t[]>(n);
            std::memcpy(event.get(), data + i, n);
            i += n;
            const std::size_t space = ring.WriteSpace();
            if (ring.TryPush(event.get(), n)) {
                queued.emplace_back(event.get(), event.get() + n);
            } else {
                // Refused only when it did not fit: the length word and the bytes.
                FUZZ_CHECK(space < n + 4);
            }
        } else if (op < 0xC0) {
            if (frontRead > 0) continue;  // a record half read is finished in pieces
            const std::size_t capacity = (op & 63u) * 4 + 1;
            const std::unique_ptr<std::uint8_t[]> dest = std::make_unique<std::uint8_t[]>(capacity);
            bool skipped = false;
            const std::size_t n = ring.Pop(dest.get(), capacity, &skipped);
            if (queued.empty()) {
                FUZZ_CHECK(n == 0 && !skipped);
                continue;
            }
            const std::vector<std::uint8_t>& front = queued.front();
            if (front.size() <= capacity) {
                FUZZ_CHECK(n == front.size() && !skipped);
                FUZZ_CHECK(std::memcmp(dest.get(), front.data(), n) == 0);
            } else {
                FUZZ_CHECK(n == 0 && skipped);
            }
            queued.pop_front();
        } else {
            const std::size_t piece = (op & 63u) + 1;
            const std::size_t left = ring.FrontRemaining();
            if (queued.empty()) {
                FUZZ_CHECK(left == 0);
                continue;
            }
            FUZZ_CHECK(left == queued.front().size() - frontRead);
            const std::size_t n = std::min(piece, left);
            const std::unique_ptr<std::uint8_t[]> dest = std::make_unique<std::uint8_t[]>(n);
            ring.ReadFront(dest.get(), n);
            FUZZ_CHECK(std::memcmp(dest.get(), queued.front().data() + frontRead, n) == 0);
            frontRead += n;
            if (frontRead == queued.front().size()) {
                queued.pop_front();
                frontRead = 0;
            }
        }
        FUZZ_CHECK(ring.Empty() == queued.empty());
    }
    return 0;
}
