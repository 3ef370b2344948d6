// Replies and ticks handled while a message box or the time-out prompt is open.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/user_texts.h"
#include "tests/protocol/protocol_fixture.h"

namespace tamrisk::testing {
namespace {

using ::testing::ElementsAre;

constexpr std::uint8_t P = 0x50;

class ReplyDuringPrompt : public ProtocolTest,
                          public ::testing::WithParamInterface<PromptAnswer> {};

// The device answers while the user reads the prompt: the dialogue moves on,
// the prompt is closed at once, and whatever it returns is not used.
TEST_P(ReplyDuringPrompt, MovesTheDialogueOnAndClosesThePrompt) {
    const PromptAnswer answer = GetParam();
    const std::string path = FileWithBlocks(3);
    SilentDevice();
    host.onPrompt = [&](int index) {
        if (index > 0) return PromptAnswer::Cancel;
        host.Deliver(Reply(0x7F));  // a reply that moves nothing on leaves it open
        EXPECT_TRUE(host.promptCloses.empty());
        host.Deliver(ProductInfo(kCircuit, 0, 0));
        EXPECT_THAT(host.promptCloses, ElementsAre(18000));
        EXPECT_EQ(host.statuses.back(), kInitializingText);
        EXPECT_TRUE(host.timerRunning);
        host.Advance(1000);
        return answer;
    };

    protocol.StartDownload(0, 0, path);

    // The reply restarted the period at 18 s; neither answer sends or ends.
    EXPECT_THAT(FrameTimes(), ElementsAre(0, 3000, 6000, 9000, 12000, 15000, 18000, 21000, 24000,
                                          27000, 30000, 33000));
    EXPECT_THAT(FrameCommands(),
                ElementsAre(P, P, P, P, P, P, kInit, kInit, kInit, kInit, kInit, kInit));
    EXPECT_THAT(host.prompts, ElementsAre(18000, 36000));
    EXPECT_EQ(std::count(host.traces.begin(), host.traces.end(),
                         "Timeout prompt closed: the device answered; its answer is not used"),
              1);
    EXPECT_EQ(protocol.State(), dsInitialize);
    EXPECT_EQ(protocol.HowItEnded(), Ending::TimedOut);  // the second prompt's Cancel
    EXPECT_THAT(host.progressValues, ElementsAre(0, 2));
    ExpectClosedCleanly();
}

INSTANTIATE_TEST_SUITE_P(Answers, ReplyDuringPrompt,
                         ::testing::Values(PromptAnswer::Retry, PromptAnswer::Cancel),
                         [](const auto& info) {
                             return std::string(info.param == PromptAnswer::Retry ? "Retry"
                                                                                  : "Cancel");
                         });

// Block 1 fails to go out; while its failure is shown a tick sends it again,
// the device acknowledges it and the download completes inside that message.
TEST_F(ProtocolTest, FinalAcknowledgementWhileAFailedSendIsShown) {
    const std::string path = FileWithBlocks(1);
    host.sendSucceeds = [](std::size_t attempt) { return attempt != 2; };
    host.onMessage = [&](const std::string& text) {
        if (text == kSendFailedText) {
            host.Advance(3000);
            ASSERT_EQ(host.frames.size(), 3u);
            host.Deliver(Ack());
        } else if (text == kCompleteText) {
            host.Deliver(Ack());
            host.Advance(30000);
        }
    };

    protocol.StartDownload(0, 0, path);

    ASSERT_EQ(host.frames.size(), 3u);
    EXPECT_EQ(host.frames[2].bytes, ExpectedFrame(0x6F, 1, files.Block(path, 1)));
    EXPECT_EQ(host.frames[2].at, 3000);
    EXPECT_THAT(host.messages, ElementsAre(kSendFailedText, kCompleteText));
    EXPECT_THAT(host.progressValues, ElementsAre(0, 2, 3, 4));
    EXPECT_EQ(host.sendAttempts, 4u);  // the failed one included
    EXPECT_TRUE(host.prompts.empty());
    ExpectClosedCleanly();
}

struct OpenMessageCase {
    const char* name;
    std::uint8_t deviceCircuit;
    std::string text;
};

class MessageAfterEnd : public ProtocolTest,
                        public ::testing::WithParamInterface<OpenMessageCase> {};

// Once the end is decided, replies and ticks that come while its message is
// open are traced but neither answered nor allowed to start the timer.
TEST_P(MessageAfterEnd, SendsNothingWhileOpen) {
    const OpenMessageCase& c = GetParam();
    const std::string path = FileWithBlocks(1);
    host.device.circuitTypes[0] = c.deviceCircuit;
    std::size_t framesBefore = 0;
    host.onMessage = [&](const std::string& text) {
        ASSERT_EQ(text, c.text);
        framesBefore = host.frames.size();
        const std::size_t statuses = host.statuses.size();
        const std::size_t dumps = host.dumps;
        const std::int32_t count = protocol.TimeoutCount();
        const int starts = host.timerStarts;
        host.Deliver(Ack());
        host.Deliver(ProductInfo(kCircuit, 0, 0));
        host.Deliver(Reply(0x70, {1}));  // bad checksum
        EXPECT_EQ(host.timerStarts, starts);
        host.Advance(30000);
        for (int i = 0; i < 6; ++i) protocol.TimerTimer();
        EXPECT_EQ(host.frames.size(), framesBefore);
        EXPECT_EQ(host.sendAttempts, framesBefore);
        EXPECT_EQ(host.statuses.size(), statuses);
        EXPECT_EQ(host.dumps, dumps + 3);
        EXPECT_FALSE(host.timerRunning);
        EXPECT_EQ(protocol.TimeoutCount(), count);
        EXPECT_TRUE(host.traces.empty());
    };

    protocol.StartDownload(0, 0, path);

    EXPECT_THAT(host.messages, ElementsAre(c.text));
    EXPECT_EQ(host.frames.size(), framesBefore);
    EXPECT_TRUE(host.prompts.empty());
    ExpectClosedCleanly();
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageAfterEnd,
                         ::testing::Values(OpenMessageCase{"Complete", kCircuit, kCompleteText},
                                           OpenMessageCase{"Mismatch", 0x55, kMismatchText}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NestedEndCase {
    const char* name;
    void (*endWhilePrompting)(FakeHost& host, DownloadProtocol& protocol);
    std::vector<std::string> messages;
};

const NestedEndCase kNestedEnds[] = {
    {"Mismatch",
     [](FakeHost& host, DownloadProtocol&) { host.Deliver(ProductInfo(0x55, 0, 0)); },
     {kMismatchText}},
    {"Completion",
     [](FakeHost& host, DownloadProtocol&) {
         host.Deliver(ProductInfo(kCircuit, 0, 0));
         host.Deliver(Ack());
         host.Deliver(Ack());
     },
     {kCompleteText}},
    {"BufferFailure",
     [](FakeHost& host, DownloadProtocol& protocol) {
         host.ShowMessage(texts::kCouldNotAddInputBuffer);
         protocol.EndDownload();
     },
     {texts::kCouldNotAddInputBuffer}},
};

class RetryAfterEnd : public ProtocolTest, public ::testing::WithParamInterface<NestedEndCase> {};

// The download ended while the prompt was open; Retry must not revive it.
TEST_P(RetryAfterEnd, SendsNothing) {
    const NestedEndCase& c = GetParam();
    const std::string path = FileWithBlocks(1);
    SilentDevice();
    std::size_t framesAtAnswer = 0;
    host.onPrompt = [&](int) {
        c.endWhilePrompting(host, protocol);
        EXPECT_TRUE(protocol.EndDecided());
        framesAtAnswer = host.frames.size();
        return PromptAnswer::Retry;
    };

    protocol.StartDownload(0, 0, path);

    EXPECT_EQ(host.frames.size(), framesAtAnswer);
    EXPECT_EQ(host.sendAttempts, framesAtAnswer);
    EXPECT_THAT(host.prompts, ElementsAre(18000));
    // The prompt was closed once, as the end was decided.
    EXPECT_THAT(host.promptCloses, ElementsAre(18000));
    EXPECT_EQ(host.messages, c.messages);
    ExpectClosedCleanly();
}

INSTANTIATE_TEST_SUITE_P(Ends, RetryAfterEnd, ::testing::ValuesIn(kNestedEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamrisk::testing
