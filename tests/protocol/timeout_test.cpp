// The 3000 ms retry rule against a hand-cranked clock.
#include <gtest/gtest.h>

#include "tests/protocol/protocol_fixture.h"

namespace tamrisk::testing {
namespace {

using ::testing::ElementsAre;

// Nothing is answered here: the first send goes out at 0, each of the next five 3000 ms ticks
// resends it, and the sixth tick, at 18000, brings the prompt instead of a frame. Six timeouts
// therefore stand against six frames, although no tick caused the first frame.
TEST_F(ProtocolTest, SilentDeviceGetsFiveResendsThenThePrompt) {
    const std::string path = FileWithBlocks(3);
    SilentDevice();
    // Starts out true so that the check below also fails if the prompt never comes up.
    bool timerWhilePrompt = true;
    host_.onPrompt = [&](int) {
        timerWhilePrompt = host_.timerRunning;
        return PromptAnswer::Cancel;
    };

    protocol_.StartDownload(0, 0, path);

    EXPECT_THAT(FrameTimes(), ElementsAre(0, 3000, 6000, 9000, 12000, 15000));
    for (const auto& f : host_.frames) EXPECT_EQ(f.bytes, kRequestFrame);
    EXPECT_EQ(host_.statuses, std::vector<std::string>(6, kRequestingText));
    EXPECT_THAT(host_.prompts, ElementsAre(18000));
    EXPECT_FALSE(timerWhilePrompt);
    EXPECT_EQ(protocol_.TimeoutCount(), 6);  // Cancel leaves the count as it was
    EXPECT_TRUE(host_.messages.empty());
    ExpectClosedCleanly();
}

// A returned buffer at 7 s, whatever it holds, counts the six ticks afresh.
struct RestartCase {
    const char* name;
    Bytes reply;
    std::vector<std::uint8_t> commands;  // of the frames sent, in order
};

class ReturnedBuffer : public ProtocolTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(ReturnedBuffer, RestartsTheCount) {
    const RestartCase& c = GetParam();
    const std::string path = FileWithBlocks(3);
    SilentDevice();
    host_.modal = [&] {
        host_.Advance(7000);
        host_.Deliver(c.reply);
        // Long enough for the whole new count: the prompt is due 18 s after the reply, well inside
        // these 60.
        host_.Advance(60000);
    };

    protocol_.StartDownload(0, 0, path);

    std::vector<std::int64_t> times = FrameTimes();
    // Three sends precede the reply at 7000. The next tick then falls at 7000 + 3000 = 10000, not
    // at 9000, and the sixth, at 7000 + 18000 = 25000, prompts. A row with eight commands has only
    // these three sends and the five resends.
    std::vector<std::int64_t> expected{0, 3000, 6000};
    if (c.commands.size() == 9) expected.push_back(7000);  // the reply moved on or asked again
    for (std::int64_t t : {10000, 13000, 16000, 19000, 22000}) expected.push_back(t);
    EXPECT_EQ(times, expected);
    EXPECT_EQ(FrameCommands(), c.commands);
    EXPECT_THAT(host_.prompts, ElementsAre(25000));
    ExpectClosedCleanly();
}

const std::uint8_t P = 0x50;
// The first two replies only restart the count, so their eight frames are all requests. A wrong
// checksum draws one more request at once, the ninth frame. A good product info moves the dialogue
// on, and the five resends then repeat the kInit frame, not the request.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReturnedBuffer,
    ::testing::Values(RestartCase{"TooShort", Reply(0x70, {0x00, 0x00}), {P, P, P, P, P, P, P, P}},
                      RestartCase{"Unexpected", Ack(), {P, P, P, P, P, P, P, P}},
                      RestartCase{"BadChecksum",
                                  WithBadChecksum(ProductInfo(0, 0, 0)),
                                  {P, P, P, P, P, P, P, P, P}},
                      RestartCase{"ProductInfo",
                                  ProductInfo(kCircuit, 0, 0),
                                  {P, P, P, kInit, kInit, kInit, kInit, kInit, kInit}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolTest, RetryResendsAtOnceAndPromptsAgainEighteenSecondsLater) {
    const std::string path = FileWithBlocks(3);
    SilentDevice();
    // Index 0 is the first prompt, at 18000. With one second spent in it, Retry sends at 19000 and
    // the count starts over: five resends up to 34000, then the prompt at 19000 + 18000 = 37000.
    host_.onPrompt = [&](int index) {
        if (index > 0) return PromptAnswer::Cancel;
        host_.Advance(1000);  // the user takes a second; the timer is off
        return PromptAnswer::Retry;
    };

    protocol_.StartDownload(0, 0, path);

    EXPECT_THAT(FrameTimes(), ElementsAre(0, 3000, 6000, 9000, 12000, 15000,  //
                                          19000, 22000, 25000, 28000, 31000, 34000));
    for (const auto& f : host_.frames) EXPECT_EQ(f.bytes, kRequestFrame);
    EXPECT_THAT(host_.prompts, ElementsAre(18000, 37000));
    ExpectClosedCleanly();
}

// In the block loop the same block goes out again, with its own status text.
TEST_F(ProtocolTest, SilenceAfterABlockRepeatsThatBlock) {
    const std::string path = FileWithBlocks(3);
    // The index counts sent frames from zero: request, init, block 1, then block 2 at index 3, the
    // first to go unanswered.
    host_.device.silent = [](const Bytes&, std::size_t index) {
        return index >= 3;
    };  // after block 2

    protocol_.StartDownload(0, 0, path);

    // Three answered frames plus block 2 six times. Asserted, since the loop below indexes up to
    // 8.
    ASSERT_EQ(host_.frames.size(), 9u);
    const Bytes block2 = ExpectedFrame(0x6F, 2, files_.Block(path, 2));
    for (std::size_t i = 3; i < 9; ++i) EXPECT_EQ(host_.frames[i].bytes, block2);
    EXPECT_EQ(host_.statuses,
              (std::vector<std::string>{kRequestingText, kInitializingText, BlockText(1, 3),
                                        BlockText(2, 3), BlockText(2, 3), BlockText(2, 3),
                                        BlockText(2, 3), BlockText(2, 3), BlockText(2, 3)}));
    // The bar does not move on a resend: the five repeats of block 2 add no values.
    EXPECT_THAT(host_.progressValues, ElementsAre(0, 2, 3, 4));
    EXPECT_THAT(host_.prompts, ElementsAre(18000));
    ExpectClosedCleanly();
}

}  // namespace
}  // namespace tamrisk::testing
