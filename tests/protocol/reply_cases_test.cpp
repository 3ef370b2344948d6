// Replies that are refused or ignored, in each state of the dialogue.
#include <gtest/gtest.h>

#include "tests/protocol/protocol_fixture.h"

namespace tamrisk::testing {
namespace {

enum class Kind { TooShort, BadChecksum, OtherReply, ForeignCommand };

struct ReplyCase {
    DownloadState state;
    Kind kind;
};

std::string Name(const ReplyCase& c) {
    const char* states[] = {"Idle", "ProductInfo", "Initialize", "Blocks"};
    const char* kinds[] = {"TooShort", "BadChecksum", "OtherReply", "ForeignCommand"};
    return std::string(states[c.state]) + "_" + kinds[static_cast<int>(c.kind)];
}

// The reply the state awaits, and the one it does not.
Bytes Awaited(DownloadState state) {
    return state == dsProductInfo ? ProductInfo(kCircuit, 0, 0) : Ack();
}
Bytes NotAwaited(DownloadState state) {
    return state == dsProductInfo ? Ack() : ProductInfo(kCircuit, 0, 0);
}

Bytes ReplyFor(const ReplyCase& c) {
    switch (c.kind) {
        case Kind::TooShort:
            // Nine bytes, even with a right checksum before the F7.
            return {0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x6F, 0xF7};
        case Kind::BadChecksum: {
            Bytes reply = Awaited(c.state);
            reply[reply.size() - 2] ^= 0x01;
            return reply;
        }
        case Kind::OtherReply:
            return NotAwaited(c.state);
        case Kind::ForeignCommand:
            return Reply(0x10);
    }
    return {};
}

class RefusedReply : public ProtocolTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(RefusedReply, RestartsTheTimeoutAndChangesNothingElse) {
    const ReplyCase c = GetParam();
    const std::string path = FileWithBlocks(3);
    SilentDevice();
    host.modal = [&] {
        if (c.state >= dsInitialize) host.Deliver(ProductInfo(kCircuit, 0, 0));
        if (c.state >= dsBlocks) {
            host.Deliver(Ack());
            host.Deliver(Ack());  // block 2 is out
        }
        ASSERT_EQ(protocol.State(), c.state);
        host.Advance(3500);  // one silent tick
        ASSERT_EQ(protocol.TimeoutCount(), 1);

        const std::size_t frames = host.frames.size();
        const Bytes last = host.frames.back().bytes;
        const std::vector<std::string> statuses = host.statuses;
        const std::int32_t progress = host.Progress();
        const std::int32_t block = protocol.CurrentBlock();
        const std::size_t traces = host.traces.size();
        const std::size_t dumps = host.dumps;

        host.Deliver(ReplyFor(c));

        EXPECT_EQ(host.dumps, dumps + 1);
        EXPECT_EQ(protocol.TimeoutCount(), 0);
        EXPECT_TRUE(host.timerRunning);
        EXPECT_EQ(host.nextTick, host.now + kPeriodMs);
        EXPECT_EQ(protocol.State(), c.state);
        EXPECT_EQ(protocol.CurrentBlock(), block);
        EXPECT_EQ(host.Progress(), progress);

        std::vector<std::string> newTraces(
            host.traces.begin() + static_cast<std::ptrdiff_t>(traces), host.traces.end());
        switch (c.kind) {
            case Kind::TooShort:
                EXPECT_THAT(newTraces, ::testing::ElementsAre("Too little data..."));
                EXPECT_EQ(host.frames.size(), frames);
                EXPECT_EQ(host.statuses, statuses);
                break;
            case Kind::BadChecksum:
                EXPECT_THAT(newTraces, ::testing::ElementsAre("Checksum Error..."));
                ASSERT_EQ(host.frames.size(), frames + 1);
                EXPECT_EQ(host.frames.back().bytes, last);
                EXPECT_EQ(host.frames.back().at, host.now);
                ASSERT_EQ(host.statuses.size(), statuses.size() + 1);
                EXPECT_EQ(host.statuses.back(), statuses.back());
                break;
            case Kind::OtherReply:
            case Kind::ForeignCommand:
                EXPECT_TRUE(newTraces.empty());
                EXPECT_EQ(host.frames.size(), frames);
                EXPECT_EQ(host.statuses, statuses);
                break;
        }
        protocol.EndDownload();
    };

    protocol.StartDownload(0, 0, path);
    ExpectClosedCleanly();
    EXPECT_TRUE(host.messages.empty());
}

std::vector<ReplyCase> AllReplyCases() {
    std::vector<ReplyCase> cases;
    for (DownloadState s : {dsProductInfo, dsInitialize, dsBlocks}) {
        for (Kind k : {Kind::TooShort, Kind::BadChecksum, Kind::OtherReply, Kind::ForeignCommand}) {
            cases.push_back({s, k});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(States, RefusedReply, ::testing::ValuesIn(AllReplyCases()),
                         [](const auto& info) { return Name(info.param); });

}  // namespace
}  // namespace tamrisk::testing
