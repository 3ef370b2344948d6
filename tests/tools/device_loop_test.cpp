// How long a device run with --once stays after the whole download: while a
// host is connected (for a last block sent again at the retry tick), bounded,
// and where the service cannot tell, half a second. On a simulated clock.
#include "tools/devsim/device_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

#include "engine/sysex_frame.h"
#include "tests/support/firmware_builder.h"
#include "tools/devsim/device_model.h"
#include "tools/devsim/device_transport.h"

namespace tamrisk::devsim {
namespace {

using testing::Bytes;

Bytes Frame(std::uint8_t command, std::uint32_t value) {
    return testing::ExpectedFrame(command, value);
}

Bytes Block(std::uint32_t number) {
    Bytes data(64, 0);
    data[0] = static_cast<std::uint8_t>(number);
    return testing::ExpectedFrame(cmdBlock, number, data);
}

// A host's messages at set times, and a host connected until a set time
// (or a service that cannot tell); time passes only while the loop waits.
class ScriptedTransport : public DeviceTransport {
public:
    struct Arrival {
        Micros at;
        Bytes bytes;
    };
    ScriptedTransport(std::vector<Arrival> arrivals, std::optional<Micros> hostLeavesAt)
        : arrivals_(std::move(arrivals)), hostLeavesAt_(hostLeavesAt) {}

    Micros Now() override { return now_; }
    void Wait(Micros until, std::vector<ReceivedChunk>& chunks) override {
        ++waits_;
        if (next_ < arrivals_.size() && arrivals_[next_].at <= until) {
            if (arrivals_[next_].at > now_) now_ = arrivals_[next_].at;
            chunks.push_back({arrivals_[next_].bytes, now_});
            ++next_;
        } else if (until > now_) {
            now_ = until;
        }
    }
    bool Send(const std::uint8_t*, std::size_t) override {
        sentAt.push_back(now_);
        return true;
    }
    void Drain() override {}
    bool Gone() override { return waits_ > 1'000'000; }  // a loop that never ends
    std::optional<bool> HostConnected() override {
        if (!hostLeavesAt_) return std::nullopt;
        return now_ < *hostLeavesAt_;
    }

    std::vector<Micros> sentAt;

private:
    std::vector<Arrival> arrivals_;
    std::size_t next_ = 0;
    std::optional<Micros> hostLeavesAt_;
    Micros now_ = 0;
    std::uint64_t waits_ = 0;
};

constexpr Micros kSecond = 1'000'000;

TEST(DeviceLoop, ACompletedDeviceStaysWhileAHostIsConnectedAndNoLonger) {
    // Two blocks, the last at 0.3 s; replies 1 and 2 are the product
    // information and the initialize acknowledgement.
    const std::vector<ScriptedTransport::Arrival> download = {{100'000, Frame(cmdProductInfo, 0)},
                                                              {200'000, Frame(0x20, 2)},
                                                              {250'000, Block(1)},
                                                              {300'000, Block(2)}};
    auto resent = download;
    resent.push_back({3'300'000, Block(2)});  // the retry tick, 3 s later
    struct Case {
        const char* name;
        std::vector<ScriptedTransport::Arrival> arrivals;
        int dropReply;
        std::optional<Micros> hostLeavesAt;  // empty: the service cannot tell
        LoopEnd end;
        Departure departure;
        std::size_t replies;
        Micros leftAfter, leftBy;  // the device's last moment, on the simulated clock
    };
    const Case cases[] = {
        // The host closes its ports 20 ms after the last acknowledgement.
        {"host-closes", download, 0, 320'000, LoopEnd::Completed, Departure::NoHost, 4, 320'000,
         450'000},
        // Its last acknowledgement lost, the host sends the last block again
        // at the retry tick, long after half a second, and is answered.
        {"last-reply-lost", resent, 4, 3'400'000, LoopEnd::Completed, Departure::NoHost, 4,
         3'400'000, 3'550'000},
        // A host that keeps its ports open is left 13 s after its last
        // message; the idle limit, shorter, is for downloads not complete.
        {"host-stays", resent, 4, 1000 * kSecond, LoopEnd::Completed, Departure::Bound, 4,
         16'300'000, 16'300'000},
        // Without knowing who is connected: half a second without a message.
        {"cannot-tell", download, 0, std::nullopt, LoopEnd::Completed, Departure::Quiet, 4, 800'000,
         800'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceOptions options;
        options.faults.dropReply = c.dropReply;
        DeviceModel model(options);
        ScriptedTransport transport(c.arrivals, c.hostLeavesAt);
        DeviceLoop loop(model, transport);
        const std::atomic<bool> stop{false};
        EXPECT_EQ(loop.Run(stop, true, 5 * kSecond), c.end);
        ASSERT_TRUE(loop.Departed().has_value());
        EXPECT_EQ(*loop.Departed(), c.departure);
        ASSERT_EQ(transport.sentAt.size(), c.replies);
        const Micros left = transport.Now();
        EXPECT_GE(left, c.leftAfter);
        EXPECT_LE(left, c.leftBy);
        // Stayed from the whole download's arrival to the end.
        EXPECT_EQ(loop.Lingered(), left - 300'000);
    }
}

TEST(DeviceLoop, AnIncompleteDownloadNeverLingers) {
    // Block 2 never comes: the idle limit ends it, with no departure.
    DeviceModel model{DeviceOptions{}};
    ScriptedTransport transport(
        {{100'000, Frame(cmdProductInfo, 0)}, {200'000, Frame(0x20, 2)}, {250'000, Block(1)}},
        1000 * kSecond);
    DeviceLoop loop(model, transport);
    const std::atomic<bool> stop{false};
    EXPECT_EQ(loop.Run(stop, true, 5 * kSecond), LoopEnd::Idle);
    EXPECT_FALSE(loop.Departed().has_value());
    EXPECT_GE(transport.Now(), 5'250'000);
    EXPECT_LE(transport.Now(), 5'300'000);
}

}  // namespace
}  // namespace tamrisk::devsim
