// MIDI messages crossing between a real-time thread and a normal one: a
// jack_ringbuffer of records (a 4-byte length, then the bytes). A record is
// committed with one advance of the write pointer, so the reader never sees
// half of one. One writer thread and one reader thread; neither side
// allocates or locks, so either may be JACK's process thread.
#pragma once

#include <jack/ringbuffer.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tamrisk::mm {

class MidiMessageRing {
public:
    explicit MidiMessageRing(std::size_t capacity);
    ~MidiMessageRing();
    MidiMessageRing(const MidiMessageRing&) = delete;
    MidiMessageRing& operator=(const MidiMessageRing&) = delete;

    bool Valid() const { return ring_ != nullptr; }
    // The longest message an empty ring takes in one record.
    std::size_t MaxMessage() const;

    // Writer side. Appends the whole message or, when there is no room for
    // it now, nothing.
    bool TryPush(const std::uint8_t* bytes, std::size_t count);
    std::size_t WriteSpace() const;

    // Reader side, whole records: copies the next message into `dest` and
    // returns its length; 0 when the ring is empty. A message longer than
    // `capacity` is skipped (and reported as 0 bytes copied but consumed
    // through `skipped`).
    std::size_t Pop(std::uint8_t* dest, std::size_t capacity, bool* skipped = nullptr);

    // Reader side, in pieces: the bytes left of the current record (opening
    // the next one when the last is done), 0 when there is none.
    std::size_t FrontRemaining();
    // Moves `count` (at most FrontRemaining()) bytes of it to `dest`.
    void ReadFront(std::uint8_t* dest, std::size_t count);

    // Nothing queued and no record half read. Safe from any thread.
    bool Empty() const;

private:
    jack_ringbuffer_t* ring_ = nullptr;
    std::atomic<std::size_t> frontLeft_{0};  // of the record being read in pieces
};

}  // namespace tamrisk::mm
