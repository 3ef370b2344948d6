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
    host_.onPrompt = [&](int index) {
        if (index > 0) return PromptAnswer::Cancel;
        host_.Deliver(Reply(0x7F));  // a reply that moves nothing on leaves it open
        EXPECT_TRUE(host_.promptCloses.empty());
        host_.Deliver(ProductInfo(kCircuit, 0, 0));
        EXPECT_THAT(host_.promptCloses, ElementsAre(18000));
        EXPECT_EQ(host_.statuses.back(), kInitializingText);
        EXPECT_TRUE(host_.timerRunning);
        host_.Advance(1000);
        return answer;
    };

    protocol_.StartDownload(0, 0, path);

    // The reply restarted the period at 18 s; neither answer sends or ends.
    EXPECT_THAT(FrameTimes(), ElementsAre(0, 3000, 6000, 9000, 12000, 15000, 18000, 21000, 24000,
                                          27000, 30000, 33000));
    EXPECT_THAT(FrameCommands(),
                ElementsAre(P, P, P, P, P, P, kInit, kInit, kInit, kInit, kInit, kInit));
    EXPECT_THAT(host_.prompts, ElementsAre(18000, 36000));
    EXPECT_EQ(std::count(host_.traces.begin(), host_.traces.end(),
                         "Timeout prompt closed: the device answered; its answer is not used"),
              1);
    EXPECT_EQ(protocol_.State(), dsInitialize);
    EXPECT_EQ(protocol_.HowItEnded(), Ending::TimedOut);  // the second prompt's Cancel
    EXPECT_THAT(host_.progressValues, ElementsAre(0, 2));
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
    host_.sendSucceeds = [](std::size_t attempt) { return attempt != 2; };
    host_.onMessage = [&](const std::string& text) {
        if (text == kSendFailedText) {
            host_.Advance(3000);
            ASSERT_EQ(host_.frames.size(), 3u);
            host_.Deliver(Ack());
        } else if (text == kCompleteText) {
            host_.Deliver(Ack());
            host_.Advance(30000);
        }
    };

    protocol_.StartDownload(0, 0, path);

    ASSERT_EQ(host_.frames.size(), 3u);
    EXPECT_EQ(host_.frames[2].bytes, ExpectedFrame(0x6F, 1, files_.Block(path, 1)));
    EXPECT_EQ(host_.frames[2].at, 3000);
    EXPECT_THAT(host_.messages, ElementsAre(kSendFailedText, kCompleteText));
    EXPECT_THAT(host_.progressValues, ElementsAre(0, 2, 3, 4));
    EXPECT_EQ(host_.sendAttempts, 4u);  // the failed one included
    EXPECT_TRUE(host_.prompts.empty());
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
    host_.device.circuitTypes[0] = c.deviceCircuit;
    std::size_t framesBefore = 0;
    host_.onMessage = [&](const std::string& text) {
        ASSERT_EQ(text, c.text);
        framesBefore = host_.frames.size();
        const std::size_t statuses = host_.statuses.size();
        const std::size_t dumps = host_.dumps;
        const std::int32_t count = protocol_.TimeoutCount();
        const int starts = host_.timerStarts;
        host_.Deliver(Ack());
        host_.Deliver(ProductInfo(kCircuit, 0, 0));
        host_.Deliver(Reply(0x70, {1}));  // bad checksum
        EXPECT_EQ(host_.timerStarts, starts);
        host_.Advance(30000);
        for (int i = 0; i < 6; ++i) protocol_.TimerTimer();
        EXPECT_EQ(host_.frames.size(), framesBefore);
        EXPECT_EQ(host_.sendAttempts, framesBefore);
        EXPECT_EQ(host_.statuses.size(), statuses);
        EXPECT_EQ(host_.dumps, dumps + 3);
        EXPECT_FALSE(host_.timerRunning);
        EXPECT_EQ(protocol_.TimeoutCount(), count);
        EXPECT_TRUE(host_.traces.empty());
    };

    protocol_.StartDownload(0, 0, path);

    EXPECT_THAT(host_.messages, ElementsAre(c.text));
    EXPECT_EQ(host_.frames.size(), framesBefore);
    EXPECT_TRUE(host_.prompts.empty());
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
    host_.onPrompt = [&](int) {
        c.endWhilePrompting(host_, protocol_);
        EXPECT_TRUE(protocol_.EndDecided());
        framesAtAnswer = host_.frames.size();
        return PromptAnswer::Retry;
    };

    protocol_.StartDownload(0, 0, path);

    EXPECT_EQ(host_.frames.size(), framesAtAnswer);
    EXPECT_EQ(host_.sendAttempts, framesAtAnswer);
    EXPECT_THAT(host_.prompts, ElementsAre(18000));
    // The prompt was closed once, as the end was decided.
    EXPECT_THAT(host_.promptCloses, ElementsAre(18000));
    EXPECT_EQ(host_.messages, c.messages);
    ExpectClosedCleanly();
}

INSTANTIATE_TEST_SUITE_P(Ends, RetryAfterEnd, ::testing::ValuesIn(kNestedEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamrisk::testing
