// The other senders' traffic that the simulated device can put beside its
// replies: each message whole and well formed, the mix as documented.
#include "tools/devsim/other_traffic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/sysex_frame.h"

namespace tamrisk::devsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Message(const OtherTraffic& traffic, std::uint64_t cycle, int i) {
    Bytes bytes(traffic.Size(i));
    traffic.Fill(cycle, i, bytes.data());
    return bytes;
}

TEST(OtherTraffic, LongSysExNotesAndClockInTurn) {
    const OtherTraffic traffic(150, false);
    int longOnes = 0, notes = 0, clocks = 0;
    for (int i = 0; i < traffic.PerCycle(); ++i) {
        const Bytes m = Message(traffic, 7, i);
        ASSERT_FALSE(m.empty());
        if (m[0] == 0xF0) {
            ++longOnes;
            ASSERT_EQ(m.size(), 300u);
            EXPECT_EQ(m[1], 0x43) << "another maker's identifier";
            EXPECT_EQ(m.back(), 0xF7);
            for (std::size_t k = 1; k + 1 < m.size(); ++k) ASSERT_LT(m[k], 0x80) << k;
            EXPECT_FALSE(IsDeviceFrame(m.data(), static_cast<std::uint32_t>(m.size())));
        } else if (m[0] == 0xF8) {
            ++clocks;
            EXPECT_EQ(m.size(), 1u);
        } else {
            ++notes;
            ASSERT_EQ(m.size(), 3u);
            EXPECT_EQ(m[0] & 0xF0, 0x90);
            EXPECT_LT(m[1], 0x80);
            EXPECT_GT(m[2], 0);  // a note-on, not a note-off
        }
    }
    EXPECT_EQ(longOnes, 15);
    EXPECT_EQ(notes, 60);
    EXPECT_EQ(clocks, 75);
    // Live traffic: one cycle's notes and data are not the last one's.
    EXPECT_NE(Message(traffic, 7, 0), Message(traffic, 8, 0));
    EXPECT_NE(Message(traffic, 7, 2), Message(traffic, 8, 2));
}

TEST(OtherTraffic, OneDamagedAcknowledgementPerCycleWhenAsked) {
    for (int perCycle : {1, 10, 150}) {
        const OtherTraffic traffic(perCycle, true);
        int damaged = 0;
        for (int i = 0; i < perCycle; ++i) {
            const Bytes m = Message(traffic, 3, i);
            if (!IsDeviceFrame(m.data(), static_cast<std::uint32_t>(m.size()))) continue;
            ++damaged;
            ASSERT_EQ(m.size(), 10u);
            EXPECT_EQ(m[4], rspAck);
            EXPECT_EQ(CheckReply(m.data(), 10), rcBadChecksum);
        }
        EXPECT_EQ(damaged, 1) << perCycle;
    }
}

}  // namespace
}  // namespace tamrisk::devsim
