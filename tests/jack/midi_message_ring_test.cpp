// The record framing that carries messages between JACK's thread and ours.
#include "midi/mm/backends/jack/midi_message_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tamrisk::mm {
namespace {

// The values count up from `first`, so a byte lost, doubled or moved shows in a compare; they wrap
// to 0 after 255.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// With 4 bytes of framing a record takes 34 bytes, so a round moves 102 and the seven rounds 714,
// more than twice the ring's 256. The start value 10 * k + round differs within a round, so
// records that changed places would not compare equal.
TEST(MidiMessageRingTest, MessagesComeOutWholeAndInOrderAcrossTheRingsEnd) {
    MidiMessageRing ring(256);
    std::vector<std::uint8_t> out(256);
    // 7 rounds of 3 x 30-byte records make the records straddle the wrap.
    for (int round = 0; round < 7; ++round) {
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(ring.TryPush(Bytes(30, 10 * k + round).data(), 30));
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(ring.Pop(out.data(), out.size()), 30u);
            EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 30),
                      Bytes(30, 10 * k + round));
        }
        EXPECT_TRUE(ring.Empty());
    }
    // An empty ring answers with length 0 and does not wait.
    EXPECT_EQ(ring.Pop(out.data(), out.size()), 0u);
}

// One byte stays unused and 4 go to framing, so 64 bytes hold a message of at most 59. The 40-byte
// message takes 44 of the 63 usable bytes and leaves 19. That the ring is empty after one Pop
// shows that the refused pushes left no partial record behind.
TEST(MidiMessageRingTest, AFullRingTakesNothingOfAMessageThatDoesNotFit) {
    MidiMessageRing ring(64);
    ASSERT_EQ(ring.MaxMessage(), 64u - 1 - 4);
    EXPECT_FALSE(ring.TryPush(Bytes(60, 0).data(), 60));
    // A message of length 0 is refused; Pop returns 0 for an empty ring, so such a record could
    // not be told from none.
    EXPECT_FALSE(ring.TryPush(Bytes(1, 0).data(), 0));
    ASSERT_TRUE(ring.TryPush(Bytes(40, 0).data(), 40));
    EXPECT_FALSE(ring.TryPush(Bytes(20, 100).data(), 20));  // needs 24, 19 free
    std::vector<std::uint8_t> out(64);
    ASSERT_EQ(ring.Pop(out.data(), out.size()), 40u);
    EXPECT_TRUE(ring.Empty());
}

// Pop returns 0 both for an empty ring and for a record it had to drop, and only `skipped` tells
// them apart. Dropping the long record lets the 5-byte one behind it through, where keeping it
// would block the reader for good.
TEST(MidiMessageRingTest, PopFillsADestinationExactlyAsLongAndSkipsOneByteLonger) {
    MidiMessageRing ring(128);
    ASSERT_TRUE(ring.TryPush(Bytes(20, 1).data(), 20));
    ASSERT_TRUE(ring.TryPush(Bytes(21, 50).data(), 21));
    ASSERT_TRUE(ring.TryPush(Bytes(5, 90).data(), 5));
    std::vector<std::uint8_t> out(20);
    // Starts as true so that the first Pop must clear it, not merely leave it alone.
    bool skipped = true;
    ASSERT_EQ(ring.Pop(out.data(), out.size(), &skipped), 20u);
    EXPECT_FALSE(skipped);
    EXPECT_EQ(out, Bytes(20, 1));
    // One byte too long for the destination: consumed, nothing copied.
    EXPECT_EQ(ring.Pop(out.data(), out.size(), &skipped), 0u);
    EXPECT_TRUE(skipped);
    EXPECT_EQ(out, Bytes(20, 1));
    ASSERT_EQ(ring.Pop(out.data(), out.size(), &skipped), 5u);
    EXPECT_FALSE(skipped);
    EXPECT_TRUE(ring.Empty());
}

// FrontRemaining opens the front record and tells how much of it is unread; ReadFront then takes
// that many bytes or fewer. Here 50 bytes go as 20 and 30, and the next record opens only after
// both.
TEST(MidiMessageRingTest, ARecordReadInPiecesKeepsTheRingBusyUntilItsLastByte) {
    MidiMessageRing ring(128);
    const auto message = Bytes(50, 1);
    ASSERT_TRUE(ring.TryPush(message.data(), message.size()));
    ASSERT_TRUE(ring.TryPush(Bytes(3, 200).data(), 3));

    std::vector<std::uint8_t> got(50);
    ASSERT_EQ(ring.FrontRemaining(), 50u);
    ring.ReadFront(got.data(), 20);
    EXPECT_FALSE(ring.Empty());
    EXPECT_EQ(ring.FrontRemaining(), 30u);
    ring.ReadFront(got.data() + 20, 30);
    EXPECT_EQ(got, message);

    ASSERT_EQ(ring.FrontRemaining(), 3u);
    EXPECT_FALSE(ring.Empty());  // opened, not yet read
    std::uint8_t tail[3];
    ring.ReadFront(tail, 3);
    EXPECT_EQ(tail[0], 200);
    // With no record left to open, 0 comes back, as after the last byte of the last record.
    EXPECT_EQ(ring.FrontRemaining(), 0u);
    EXPECT_TRUE(ring.Empty());
}

}  // namespace
}  // namespace tamrisk::mm
