/*
 * Stores each message in a jack_ringbuffer as its length followed by its bytes. TryPush fills both
 * parts and publishes them together; the reader then takes a record whole with Pop, or opens it
 * with FrontRemaining and drains it with ReadFront. Once a record is opened its length has left
 * the ring and only frontLeft_ tells where it ends, so Pop must wait until that is 0.
 */
#include "midi/mm/backends/jack/midi_message_ring.h"

#include <algorithm>
#include <cstring>

namespace tamrisk::mm {
namespace {
using Length = std::uint32_t;
}

MidiMessageRing::MidiMessageRing(std::size_t capacity) : ring_(jack_ringbuffer_create(capacity)) {
    if (ring_ != nullptr) jack_ringbuffer_mlock(ring_);
}

MidiMessageRing::~MidiMessageRing() {
    if (ring_ != nullptr) jack_ringbuffer_free(ring_);
}

// libjack rounds the size up to a power of two: a capacity of 1000 gives 1024, so the longest
// message is 1024 - 1 - 4 = 1019 bytes.
std::size_t MidiMessageRing::MaxMessage() const {
    // jack_ringbuffer keeps one byte free to tell full from empty.
    return ring_->size - 1 - sizeof(Length);
}

std::size_t MidiMessageRing::WriteSpace() const {
    return jack_ringbuffer_write_space(ring_);
}

bool MidiMessageRing::TryPush(const std::uint8_t* bytes, std::size_t count) {
    // A zero length is refused because the reader's side returns 0 for "nothing there".
    if (count == 0 || count > MaxMessage()) return false;
    const Length length = static_cast<Length>(count);
    if (jack_ringbuffer_write_space(ring_) < sizeof length + count) return false;

    jack_ringbuffer_data_t vec[2];
    jack_ringbuffer_get_write_vector(ring_, vec);
    // `at` runs across both parts of the free space, so a record may wrap. With 6 bytes left in
    // vec[0], a 5-byte message puts its length and 2 bytes there and the other 3 at the start of
    // vec[1].
    auto put = [&vec, at = std::size_t{0}](const void* src, std::size_t n) mutable {
        const auto* p = static_cast<const char*>(src);
        while (n > 0) {
            jack_ringbuffer_data_t& part = at < vec[0].len ? vec[0] : vec[1];
            std::size_t offset = at < vec[0].len ? at : at - vec[0].len;
            std::size_t chunk = std::min(n, part.len - offset);
            std::memcpy(part.buf + offset, p, chunk);
            p += chunk;
            n -= chunk;
            at += chunk;
        }
    };
    put(&length, sizeof length);
    put(bytes, count);
    jack_ringbuffer_write_advance(ring_, sizeof length + count);
    return true;
}

std::size_t MidiMessageRing::Pop(std::uint8_t* dest, std::size_t capacity, bool* skipped) {
    if (skipped != nullptr) *skipped = false;
    Length length = 0;
    if (jack_ringbuffer_read_space(ring_) < sizeof length) return 0;
    jack_ringbuffer_read(ring_, reinterpret_cast<char*>(&length), sizeof length);
    // The bytes must go along with their length, or the next read would take message data for a
    // length.
    if (length > capacity) {
        jack_ringbuffer_read_advance(ring_, length);
        if (skipped != nullptr) *skipped = true;
        return 0;
    }
    jack_ringbuffer_read(ring_, reinterpret_cast<char*>(dest), length);
    return length;
}

std::size_t MidiMessageRing::FrontRemaining() {
    std::size_t left = frontLeft_.load(std::memory_order_relaxed);
    if (left > 0) return left;
    Length length = 0;
    if (jack_ringbuffer_read_space(ring_) < sizeof length) return 0;
    jack_ringbuffer_read(ring_, reinterpret_cast<char*>(&length), sizeof length);
    frontLeft_.store(length, std::memory_order_release);
    return length;
}

void MidiMessageRing::ReadFront(std::uint8_t* dest, std::size_t count) {
    jack_ringbuffer_read(ring_, reinterpret_cast<char*>(dest), count);
    frontLeft_.fetch_sub(count, std::memory_order_release);
}

bool MidiMessageRing::Empty() const {
    // Read the half-read count first: the reader drops it to 0 only after
    // the bytes left the ring, and opens a record before it counts it.
    return frontLeft_.load(std::memory_order_acquire) == 0 &&
           jack_ringbuffer_read_space(ring_) == 0;
}

}  // namespace tamrisk::mm
