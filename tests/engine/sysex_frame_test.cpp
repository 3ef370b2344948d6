/*
 * Checks the SysEx frames built for the device and the tests applied to its replies, mostly
 * against bytes written out by hand. A frame is F0, three maker and device bytes, the command,
 * three value bytes, the data as halves, a checksum and F7. BuildFrame fills a buffer owned by the
 * caller and returns the length in use, and CheckReply accepts what it built. IsDeviceFrame asks
 * whether a message has the device's header and an end byte, while CheckReply looks at length and
 * checksum, so neither replaces the other.
 */
#include "engine/sysex_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tamrisk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The buffer starts as 0xCC, so a position that BuildFrame fails to set shows in the comparison.
// Without data the frame has 10 bytes, and each data byte adds two.
Bytes Build(std::uint8_t command, std::uint32_t value, const Bytes& data = {}) {
    FrameBuffer out;
    out.fill(0xCC);
    const int length = BuildFrame(out, command, value, data.empty() ? nullptr : data.data(),
                                  static_cast<int>(data.size()));
    EXPECT_EQ(length, 10 + 2 * static_cast<int>(data.size()));
    return Bytes(out.begin(), out.begin() + length);
}

// The checksum covers the bytes between F0 and itself: 2E + 51 + 50 is CF in hex, and its low
// seven bits are 4F.
TEST(BuildFrame, ProductInfoRequest) {
    EXPECT_EQ(Build(cmdProductInfo, 0),
              (Bytes{0xF0, 0x00, 0x2E, 0x51, 0x50, 0x00, 0x00, 0x00, 0x4F, 0xF7}));
}

// The value is sent in groups of seven bits, highest first: 300 = 2 * 128 + 44, hence 02 2C.
TEST(BuildFrame, InitializeAnnouncesTheBlockCount) {
    EXPECT_EQ(Build(0x20, 300),
              (Bytes{0xF0, 0x00, 0x2E, 0x51, 0x20, 0x00, 0x02, 0x2C, 0x4D, 0xF7}));
}

// The high half goes first, so A5 becomes 0A 05. The other 63 bytes of FF give 126 times 0F. With
// the header the sum is 864 in hex, whose low seven bits are 64.
TEST(BuildFrame, BlockFrameCarriesEachDataByteAsTwoHalves) {
    Bytes data(64, 0xFF);
    data[0] = 0xA5;
    Bytes expected{0xF0, 0x00, 0x2E, 0x51, 0x6F, 0x00, 0x00, 0x05, 0x0A, 0x05};
    expected.insert(expected.end(), 126, 0x0F);
    expected.push_back(0x64);
    expected.push_back(0xF7);
    const Bytes frame = Build(cmdBlock, 5, data);
    ASSERT_EQ(frame.size(), 138u);
    EXPECT_EQ(frame, expected);
}

// 128 halves of 0F add up to 15 * 128, a multiple of 128, so they leave the low seven bits as
// zeros would. Both sums come down to 2E + 51 + 6F + 01 = EF, hence 6F. The checksum cannot tell
// these two blocks apart.
TEST(BuildFrame, BlockOneOfAllOnesAndOfAllZerosShareTheChecksum) {
    for (std::uint8_t fill : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
        const Bytes frame = Build(cmdBlock, 1, Bytes(64, fill));
        ASSERT_EQ(frame.size(), 138u);
        EXPECT_EQ(Bytes(frame.begin() + 8, frame.begin() + 136), Bytes(128, fill & 0x0F));
        EXPECT_EQ(frame[136], 0x6F) << int{fill};
        EXPECT_EQ(frame[137], 0xF7);
    }
}

struct ValueCase {
    std::uint32_t value;
    std::uint8_t b5, b6, b7;
};

TEST(BuildFrame, ValueBytes) {
    const ValueCase cases[] = {
        {0, 0x00, 0x00, 0x00},
        {127, 0x00, 0x00, 0x7F},
        {128, 0x00, 0x01, 0x00},
        {(1u << 14) - 1, 0x00, 0x7F, 0x7F},
        {1u << 14, 0x01, 0x00, 0x00},
        {(1u << 21) - 1, 0x7F, 0x7F, 0x7F},
        // Position 5 keeps all eight low bits of value >> 14.
        {1u << 21, 0x80, 0x00, 0x00},
        {0xFFFFFFFFu, 0xFF, 0x7F, 0x7F},
    };
    for (const ValueCase& c : cases) {
        const Bytes frame = Build(0x20, c.value);
        EXPECT_EQ(frame[5], c.b5) << c.value;
        EXPECT_EQ(frame[6], c.b6) << c.value;
        EXPECT_EQ(frame[7], c.b7) << c.value;
        // The seven bytes from position 1 to 7 are summed; the start byte is left out.
        EXPECT_EQ(frame[8], SysExChecksum(frame.data() + 1, 7)) << c.value;
    }
}

// BuildFrame does not mask or refuse a command with the top bit set, so a caller has to keep such
// values away.
TEST(BuildFrame, CommandIsPlacedUnchanged) {
    EXPECT_EQ(Build(0x80, 0)[4], 0x80);
    EXPECT_EQ(Build(0xFF, 0)[4], 0xFF);
}

// Builds a 10-byte frame over a 138-byte one in the same buffer. The returned length alone tells
// where the new frame ends.
TEST(BuildFrame, RebuildingOverwritesTheWholeFrame) {
    FrameBuffer out;
    const Bytes data(64, 0x3C);
    BuildFrame(out, cmdBlock, 7, data.data(), 64);
    ASSERT_EQ(BuildFrame(out, cmdProductInfo, 0, nullptr, 0), 10);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10),
              (Bytes{0xF0, 0x00, 0x2E, 0x51, 0x50, 0x00, 0x00, 0x00, 0x4F, 0xF7}));
}

// FF + 01 is 100 in hex, whose low seven bits are 0; adding 80 and 7F gives 1FF, hence 7F. A
// length of zero or less sums nothing and yields 0.
TEST(SysExChecksum, LowSevenBitsOfTheUnsignedSum) {
    const Bytes bytes{0xFF, 0x01, 0x80, 0x7F};
    EXPECT_EQ(SysExChecksum(bytes.data(), 2), 0x00);
    EXPECT_EQ(SysExChecksum(bytes.data(), 4), 0x7F);
    EXPECT_EQ(SysExChecksum(bytes.data() + 2, 1), 0x00);
    EXPECT_EQ(SysExChecksum(bytes.data(), 0), 0);
    EXPECT_EQ(SysExChecksum(bytes.data(), -5), 0);
}

TEST(CheckReply, WorkedExampleIsValid) {
    const Bytes reply{0xF0, 0x00, 0x2E, 0x51, 0x75, 0x11, 0x22, 0x33, 0x5A, 0xF7};
    EXPECT_EQ(CheckReply(reply.data(), 10), rcValid);
}

TEST(CheckReply, LengthIsTestedFirst) {
    // Nine bytes with a right checksum and an end byte are still too short.
    Bytes reply{0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0xF7};
    // For nine bytes the checksum position is n - 2 = 7, so it is right for that length and just
    // the length can be the cause of the refusal.
    reply[7] = static_cast<std::uint8_t>(SysExChecksum(reply.data() + 1, 6));
    for (std::uint32_t n = 0; n < 10; ++n) EXPECT_EQ(CheckReply(reply.data(), n), rcTooShort) << n;
}

TEST(CheckReply, OnlyTheChecksumIsTested) {
    // Start byte, manufacturer and end byte are not looked at.
    Bytes reply{0x00, 0x7F, 0x7F, 0x7F, 0x70, 0x01, 0x02, 0x03, 0x00, 0x00};
    reply[8] = static_cast<std::uint8_t>(SysExChecksum(reply.data() + 1, 7));
    EXPECT_EQ(CheckReply(reply.data(), 10), rcValid);
    reply[8] ^= 0x01;
    EXPECT_EQ(CheckReply(reply.data(), 10), rcBadChecksum);
}

// 5A with the top bit set is DA. The received byte is compared whole; masking it to seven bits
// first would let it pass.
TEST(CheckReply, ChecksumWithTopBitSetIsNeverValid) {
    Bytes reply{0xF0, 0x00, 0x2E, 0x51, 0x75, 0x11, 0x22, 0x33, 0x5A, 0xF7};
    reply[8] |= 0x80;
    EXPECT_EQ(CheckReply(reply.data(), 10), rcBadChecksum);
}

// With one byte less, position n - 2 holds the last data half, 0A, while the bytes before it sum
// to 4E in their low seven bits, so the check fails.
TEST(CheckReply, FullLengthBlockFrame) {
    FrameBuffer frame;
    const Bytes data(64, 0x5A);
    const int length = BuildFrame(frame, cmdBlock, 42, data.data(), 64);
    EXPECT_EQ(CheckReply(frame.data(), static_cast<std::uint32_t>(length)), rcValid);
    // The checksum sits at n - 2 of the delivered length, not at a fixed place.
    EXPECT_EQ(CheckReply(frame.data(), static_cast<std::uint32_t>(length - 1)), rcBadChecksum);
}

// A wrong checksum or a short length does not matter here, since the question is just whose
// message it is. Five bytes, the four of the header and F7, are the least that qualifies.
TEST(IsDeviceFrame, TheDevicesHeaderAndAnEndByteAtTheLastPosition) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool device;
    };
    const Case cases[] = {
        {"an acknowledgement", {0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x6F, 0xF7}, true},
        {"one with a wrong checksum",
         {0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x6E, 0xF7},
         true},
        {"a short one", {0xF0, 0x00, 0x2E, 0x51, 0x70, 0xF7}, true},
        {"the header and the end byte alone", {0xF0, 0x00, 0x2E, 0x51, 0xF7}, true},
        {"four bytes", {0xF0, 0x00, 0x2E, 0xF7}, false},
        {"the end byte alone", {0xF7}, false},
        {"another maker", {0xF0, 0x00, 0x20, 0x33, 0x70, 0x00, 0x00, 0x00, 0x23, 0xF7}, false},
        {"a one-byte maker", {0xF0, 0x43, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x6F, 0xF7}, false},
        {"no start byte", {0x00, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x6F, 0xF7}, false},
        {"no end byte", {0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x6F, 0x00}, false},
        {"a frame with more after it",
         {0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x6F, 0xF7, 0x90, 0x3C, 0x64},
         false},
        {"a frame after something else",
         {0xF8, 0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x6F, 0xF7},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDeviceFrame(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())),
                  c.device)
            << c.what;
    }
    // Only the n bytes given count: the start of a longer message is not one.
    const Bytes ack{0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x6F, 0xF7};
    for (std::uint32_t n = 0; n < 10; ++n) EXPECT_FALSE(IsDeviceFrame(ack.data(), n)) << n;
}

// Position 6 is read for InitCommand 0x00, position 5 for 0x20 and position 7 for the other two
// values tried. The three bytes differ in this reply, so a wrong position gives a wrong value.
TEST(ReplyCircuitType, InitCommandChoosesThePosition) {
    const Bytes reply{0xF0, 0x00, 0x2E, 0x51, 0x75, 0x11, 0x22, 0x33, 0x5A, 0xF7};
    EXPECT_EQ(ReplyCircuitType(reply.data(), 0x00), 0x22);
    EXPECT_EQ(ReplyCircuitType(reply.data(), 0x20), 0x11);
    EXPECT_EQ(ReplyCircuitType(reply.data(), 0x01), 0x33);
    EXPECT_EQ(ReplyCircuitType(reply.data(), 0x7F), 0x33);
}

}  // namespace
}  // namespace tamrisk
