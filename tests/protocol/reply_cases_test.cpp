// Replies that are refused or ignored, in each state of the dialogue.
#include <gtest/gtest.h>

#include <functional>

#include "tests/protocol/protocol_fixture.h"

namespace tamrisk::testing {
namespace {

enum class Kind { TooShort, HeaderOnly, BadChecksum, LongBadChecksum, OtherReply, ForeignCommand };

struct ReplyCase {
    DownloadState state;
    Kind kind;
};

std::string Name(const ReplyCase& c) {
    const char* states[] = {"Idle", "ProductInfo", "Initialize", "Blocks"};
    const char* kinds[] = {"TooShort",        "HeaderOnly", "BadChecksum",
                           "LongBadChecksum", "OtherReply", "ForeignCommand"};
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
            return Reply(0x70, {0x00, 0x00});
        case Kind::HeaderOnly:
            // The device's header and end byte, nothing between.
            return {0xF0, 0x00, 0x2E, 0x51, 0xF7};
        case Kind::BadChecksum:
            return WithBadChecksum(Awaited(c.state));
        case Kind::LongBadChecksum:
            // A whole buffer's length of the device's, its checksum wrong.
            return WithBadChecksum(Reply(0x70, Bytes(131, 0x05)));
        case Kind::OtherReply:
            return NotAwaited(c.state);
        case Kind::ForeignCommand:
            return Reply(0x10);
    }
    return {};
}

class ReplyTest : public ProtocolTest {
protected:
    // Brings the download to `state` (in dsBlocks with block 2 out) with one
    // silent tick behind it, so that a restarted time-out shows.
    void ReachAfterATick(DownloadState state) {
        if (state >= dsInitialize) host_.Deliver(ProductInfo(kCircuit, 0, 0));
        if (state >= dsBlocks) {
            host_.Deliver(Ack());
            host_.Deliver(Ack());
        }
        ASSERT_EQ(protocol_.State(), state);
        host_.Advance(3500);
        ASSERT_EQ(protocol_.TimeoutCount(), 1);
    }
    // Runs `check` in a download of three blocks brought to `state` by a
    // device that answers nothing by itself, then cancels.
    void InState(DownloadState state, const std::function<void()>& check) {
        const std::string path = FileWithBlocks(3);
        SilentDevice();
        host_.modal = [&] {
            ReachAfterATick(state);
            if (!HasFatalFailure()) check();
            protocol_.EndDownload();
        };
        protocol_.StartDownload(0, 0, path);
        ExpectClosedCleanly();
        EXPECT_TRUE(host_.messages.empty());
    }
    std::vector<std::string> TracesSince(std::size_t from) const {
        return {host_.traces.begin() + static_cast<std::ptrdiff_t>(from), host_.traces.end()};
    }
};

class RefusedReply : public ReplyTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(RefusedReply, RestartsTheTimeoutAndChangesNothingElse) {
    const ReplyCase c = GetParam();
    InState(c.state, [&] {
        const std::size_t frames = host_.frames.size();
        const Bytes last = host_.frames.back().bytes;
        const std::vector<std::string> statuses = host_.statuses;
        const std::int32_t progress = host_.Progress();
        const std::int32_t block = protocol_.CurrentBlock();
        const std::size_t traces = host_.traces.size();
        const std::size_t dumps = host_.dumps;
        const DownloadCounts counts = protocol_.Counts();
        // The silent tick behind the download sent its frame again.
        EXPECT_EQ(counts.resends, 1u);

        host_.Deliver(ReplyFor(c));
        // Every frame handed over is counted, those sent again too.
        EXPECT_EQ(protocol_.Counts().framesSent, host_.frames.size());

        EXPECT_EQ(host_.dumps, dumps + 1);
        EXPECT_EQ(protocol_.TimeoutCount(), 0);
        EXPECT_TRUE(host_.timerRunning);
        EXPECT_EQ(host_.nextTick, host_.now + kPeriodMs);
        EXPECT_EQ(protocol_.State(), c.state);
        EXPECT_EQ(protocol_.CurrentBlock(), block);
        EXPECT_EQ(host_.Progress(), progress);

        const std::vector<std::string> newTraces = TracesSince(traces);
        switch (c.kind) {
            case Kind::TooShort:
            case Kind::HeaderOnly:
                EXPECT_THAT(newTraces, ::testing::ElementsAre("Too little data..."));
                EXPECT_EQ(protocol_.Counts().repliesIgnored, counts.repliesIgnored + 1);
                EXPECT_EQ(protocol_.Counts().resends, counts.resends);
                EXPECT_EQ(host_.frames.size(), frames);
                EXPECT_EQ(host_.statuses, statuses);
                break;
            case Kind::BadChecksum:
            case Kind::LongBadChecksum:
                EXPECT_THAT(newTraces, ::testing::ElementsAre("Checksum Error..."));
                EXPECT_EQ(protocol_.Counts().checksumErrors, counts.checksumErrors + 1);
                EXPECT_EQ(protocol_.Counts().resends, counts.resends + 1);
                ASSERT_EQ(host_.frames.size(), frames + 1);
                EXPECT_EQ(host_.frames.back().bytes, last);
                EXPECT_EQ(host_.frames.back().at, host_.now);
                ASSERT_EQ(host_.statuses.size(), statuses.size() + 1);
                EXPECT_EQ(host_.statuses.back(), statuses.back());
                break;
            case Kind::OtherReply:
            case Kind::ForeignCommand:
                EXPECT_TRUE(newTraces.empty());
                EXPECT_EQ(protocol_.Counts().repliesIgnored, counts.repliesIgnored);
                EXPECT_EQ(protocol_.Counts().checksumErrors, counts.checksumErrors);
                EXPECT_EQ(host_.frames.size(), frames);
                EXPECT_EQ(host_.statuses, statuses);
                break;
        }
    });
}

std::vector<ReplyCase> AllReplyCases() {
    std::vector<ReplyCase> cases;
    for (DownloadState s : {dsProductInfo, dsInitialize, dsBlocks}) {
        for (Kind k : {Kind::TooShort, Kind::HeaderOnly, Kind::BadChecksum, Kind::LongBadChecksum,
                       Kind::OtherReply, Kind::ForeignCommand}) {
            cases.push_back({s, k});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(States, RefusedReply, ::testing::ValuesIn(AllReplyCases()),
                         [](const auto& info) { return Name(info.param); });

// Buffers that are not a whole frame of the device: another sender's
// messages and pieces of messages longer than a buffer, as a merger, a thru
// chain or a wrongly chosen input port delivers them. Most would pass the
// length and checksum tests, and some carry an acknowledgement's command.
struct ForeignCase {
    const char* name;
    Bytes bytes;
};

// A checksum by the device's rule at n - 2, whatever the other bytes are.
Bytes WithChecksum(Bytes b) {
    b[b.size() - 2] = static_cast<std::uint8_t>(Checksum7(Bytes(b.begin(), b.end() - 2)));
    return b;
}

std::vector<ForeignCase> ForeignCases() {
    Bytes longStart{0xF0, 0x00, 0x2E, 0x51, 0x70};  // the first 138 bytes of a longer one
    longStart.resize(138, 0x01);
    Bytes longMiddle(138, 0x02);  // a piece from its middle
    longMiddle[4] = 0x70;
    Bytes longEnd(40, 0x03);  // and its last piece
    longEnd[4] = 0x70;
    longEnd.back() = 0xF7;
    Bytes otherLong{0xF0, 0x43, 0x10, 0x4C};  // 138 bytes of another maker's 300
    otherLong.resize(138, 0x7F);
    const Bytes ack = Ack();
    Bytes ackThenJunk = ack;
    ackThenJunk.insert(ackThenJunk.end(), {0x90, 0x3C, 0x64});
    Bytes junkThenAck{0x90, 0x3C, 0x64};
    junkThenAck.insert(junkThenAck.end(), ack.begin(), ack.end());
    return {
        {"AnotherMakersAck", WithChecksum({0xF0, 0x00, 0x20, 0x33, 0x70, 0, 0, 0, 0, 0xF7})},
        {"AnotherMakersProductInfo",
         WithChecksum({0xF0, 0x43, 0x2E, 0x51, 0x75, kCircuit, kCircuit, kCircuit, 0, 0xF7})},
        {"UniversalIdentityRequest", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {"ShortOtherMaker", {0xF0, 0x43, 0xF7}},
        {"EndByteAlone", {0xF7}},
        {"StartOfALongOne", WithChecksum(longStart)},
        {"MiddleOfALongOne", WithChecksum(longMiddle)},
        {"EndOfALongOne", WithChecksum(longEnd)},
        {"OtherMakersLongOne", otherLong},
        {"NoStartByte", WithChecksum({0x00, 0x00, 0x2E, 0x51, 0x70, 0, 0, 0, 0, 0xF7})},
        {"NoEndByte", WithChecksum({0xF0, 0x00, 0x2E, 0x51, 0x70, 0, 0, 0, 0, 0x00})},
        {"ShortWithoutEndByte", {0xF0, 0x00, 0x2E, 0x51, 0x70}},
        {"AckGluedToJunk", ackThenJunk},
        {"JunkGluedToAck", junkThenAck},
    };
}

struct ForeignInState {
    DownloadState state;
    ForeignCase foreign;
};

class ForeignBuffer : public ReplyTest, public ::testing::WithParamInterface<ForeignInState> {};

TEST_P(ForeignBuffer, IsTracedAndOtherwiseIgnored) {
    const ForeignInState c = GetParam();
    InState(c.state, [&] {
        const std::size_t frames = host_.frames.size();
        const std::vector<std::string> statuses = host_.statuses;
        const std::int32_t progress = host_.Progress();
        const std::int32_t block = protocol_.CurrentBlock();
        const std::size_t traces = host_.traces.size();
        const std::size_t dumps = host_.dumps;
        const std::int64_t nextTick = host_.nextTick;
        const std::uint32_t ignored = protocol_.Counts().repliesIgnored;

        host_.Deliver(c.foreign.bytes);
        EXPECT_EQ(protocol_.Counts().repliesIgnored, ignored + 1);

        EXPECT_EQ(host_.dumps, dumps + 1);
        const std::vector<std::string> newTraces = TracesSince(traces);
        EXPECT_THAT(newTraces, ::testing::ElementsAre("Not the device's frame, ignored..."));
        // No answer: the time-out runs on as it was.
        EXPECT_EQ(protocol_.TimeoutCount(), 1);
        EXPECT_TRUE(host_.timerRunning);
        EXPECT_EQ(host_.nextTick, nextTick);
        EXPECT_EQ(host_.frames.size(), frames);
        EXPECT_EQ(host_.statuses, statuses);
        EXPECT_EQ(protocol_.State(), c.state);
        EXPECT_EQ(protocol_.CurrentBlock(), block);
        EXPECT_EQ(host_.Progress(), progress);
        // The second silent tick still comes when the first one set it.
        host_.Advance(nextTick - host_.now);
        EXPECT_EQ(protocol_.TimeoutCount(), 2);
    });
}

std::vector<ForeignInState> AllForeignCases() {
    std::vector<ForeignInState> cases;
    for (DownloadState s : {dsProductInfo, dsInitialize, dsBlocks}) {
        for (const ForeignCase& f : ForeignCases()) cases.push_back({s, f});
    }
    return cases;
}

std::string ForeignName(const ::testing::TestParamInfo<ForeignInState>& info) {
    const char* states[] = {"Idle", "ProductInfo", "Initialize", "Blocks"};
    return std::string(states[info.param.state]) + "_" + info.param.foreign.name;
}

INSTANTIATE_TEST_SUITE_P(States, ForeignBuffer, ::testing::ValuesIn(AllForeignCases()),
                         ForeignName);

// A device that misses a block among other senders' traffic: nothing of the
// traffic stands in for its answer, so the block goes again at the tick and
// the download completes only once the device has acknowledged every block.
TEST_F(ProtocolTest, TrafficBesideTheDeviceNeverSkipsAMissedBlock) {
    const std::string path = FileWithBlocks(4);
    const std::vector<ForeignCase> traffic = ForeignCases();
    std::vector<std::uint32_t> heard;  // block numbers the device took in
    bool missed = false;
    host_.device.silent = [&](const Bytes& frame, std::size_t) {
        for (const ForeignCase& f : traffic) host_.Deliver(f.bytes);
        if (frame[4] != 0x6F) return false;
        // The first copy of block 2 never reaches the device.
        if (frame[7] == 2 && !missed) {
            missed = true;
            return true;
        }
        heard.push_back(frame[7]);
        return false;
    };
    protocol_.StartDownload(0, 0, path);
    ExpectClosedCleanly();
    EXPECT_THAT(host_.messages, ::testing::ElementsAre(kCompleteText));
    EXPECT_THAT(heard, ::testing::ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(FrameCommands(), ::testing::ElementsAre(0x50, kInit, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F));
    // Block 2 went again at the retry tick, 3 s after it first went.
    ASSERT_EQ(host_.frames.size(), 7u);
    EXPECT_EQ(host_.frames[4].bytes, host_.frames[3].bytes);
    EXPECT_EQ(host_.frames[4].at - host_.frames[3].at, kPeriodMs);
}

}  // namespace
}  // namespace tamrisk::testing
