// Every way a download ends, what comes after the end, and the next download.
#include <gtest/gtest.h>

#include <optional>

#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "tests/protocol/protocol_fixture.h"

namespace tamrisk::testing {
namespace {

using ::testing::ElementsAre;
using Why = ::tamrisk::Ending;

// Objects at namespace scope are initialised in the order they are defined in a file. kEndings
// copies these strings, so they have to stand above it.
const std::string kBufferText = texts::kCouldNotAddInputBuffer;
const std::string kOutputText = texts::kCouldNotOpenOutput;

struct EndingCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; they get the host and
    // the protocol as arguments and hang their scripts on them.
    void (*arrange)(FakeHost& host, DownloadProtocol& protocol);
    std::vector<std::string> messages;
    // How often the dialog was shown: 0 where the download fails before it gets that far.
    int shown;
    std::optional<std::string> failure;  // the set-up failure StartDownload raises
    Why ending;                          // how the protocol says it ended
};

const EndingCase kEndings[] = {
    {"Completion", [](FakeHost&, DownloadProtocol&) {}, {kCompleteText}, 1, {}, Why::Complete},
    {"CircuitMismatch",
     [](FakeHost& host, DownloadProtocol&) { host.device.circuitTypes[0] = 0x55; },
     {kMismatchText},
     1,
     {},
     Why::Mismatch},
    {"UserCancels",
     [](FakeHost& host, DownloadProtocol& protocol) {
         // This script runs after arrange has returned. Its captures stay valid because they refer
         // to the fixture's own host and protocol.
         host.modal = [&host, &protocol] {
             host.Deliver(ProductInfo(kCircuit, 0, 0));
             protocol.EndDownload();
             // Input and ticks before the closing step change nothing.
             host.Deliver(Ack());
             // 20 seconds is more than the 18 after which an unanswered frame leads to the prompt,
             // so a download still alive would show itself.
             host.Advance(20000);
             protocol.TimerTimer();
         };
     },
     {},
     1,
     {},
     Why::Cancelled},
    {"PromptCancelled",
     [](FakeHost& host, DownloadProtocol&) {
         // With no prompt script set, the fake answers the prompt with Cancel, and that ends the
         // download as timed out.
         host.device.silent = [](const Bytes&, std::size_t) { return true; };
     },
     {},
     1,
     {},
     Why::TimedOut},
    {"SendFailsDuringDownload",
     [](FakeHost& host, DownloadProtocol&) {
         // Attempts count from 0: the request, the initialize, then block 1. Refusing attempt 2
         // makes the failure fall while the dialog is shown.
         host.sendSucceeds = [](std::size_t a) { return a != 2; };
     },
     {kSendFailedText},
     1,
     {},
     Why::SendFailed},
    {"BufferCannotBeQueuedAgain",
     [](FakeHost& host, DownloadProtocol& protocol) {
         host.modal = [&host, &protocol] {
             host.Deliver(ProductInfo(kCircuit, 0, 0));
             // The fake does not produce this failure by itself, so the script shows the message
             // and then ends the download with the reason.
             host.ShowMessage(kBufferText);
             protocol.EndDownload(Why::BufferFailed);
             host.RunDevice();
         };
     },
     {kBufferText},
     1,
     {},
     Why::BufferFailed},
    {"ApplicationTerminates",
     [](FakeHost& host, DownloadProtocol&) {
         host.modal = [&host] {
             host.Deliver(ProductInfo(kCircuit, 0, 0));
             // Terminate ends the showing without going through the protocol's EndDownload, so no
             // reason is recorded and the ending stays None.
             host.Terminate();
         };
     },
     {},
     1,
     {},
     Why::None},
    {"FirstSendFails",
     [](FakeHost& host, DownloadProtocol&) {
         // Attempt 0 is the request, which is sent before the dialog. Its failure means the dialog
         // is not shown.
         host.sendSucceeds = [](std::size_t a) { return a != 0; };
     },
     {kSendFailedText},
     0,
     {},
     Why::SendFailed},
    {"OutputPortFails",
     [](FakeHost& host, DownloadProtocol&) { host.failOutputOpen = kOutputText; },
     {},
     0,
     kOutputText,
     Why::SetupFailed},
};

class Ending : public ProtocolTest, public ::testing::WithParamInterface<EndingCase> {};

// Runs in three stages on one protocol object: the download with its arranged ending, input that
// arrives after it, and a second download that must not be affected by the first.
TEST_P(Ending, ClosesAndLeavesNothingForTheNextDownload) {
    const EndingCase& c = GetParam();
    const std::string first = FileWithBlocks(3, "first.vtf");
    c.arrange(host_, protocol_);

    if (c.failure) {
        try {
            protocol_.StartDownload(0, 0, first);
            ADD_FAILURE() << "no set-up failure";
        } catch (const SetupFailure& failure) {
            EXPECT_EQ(failure.what(), *c.failure);
        }
    } else {
        // None is also the expected value when the application terminates, so the separate check
        // that nothing is thrown is what tells that case from a failed start.
        Why returned = Why::None;
        EXPECT_NO_THROW(returned = protocol_.StartDownload(0, 0, first));
        EXPECT_EQ(returned, c.ending);
    }
    EXPECT_EQ(protocol_.HowItEnded(), c.ending);
    EXPECT_EQ(host_.messages, c.messages);
    EXPECT_EQ(host_.showModalCalls, c.shown);
    ExpectClosedCleanly();

    // Late input: notifications queued before the ports closed.
    const std::size_t frames = host_.frames.size();
    const std::size_t statuses = host_.statuses.size();
    const std::size_t prompts = host_.prompts.size();
    host_.Deliver(Ack());
    host_.Deliver(ProductInfo(kCircuit, 0, 0));
    host_.Deliver(Reply(0x70, {1}));  // bad checksum, would resend
    // The ticks are made by direct calls, since the fake clock makes none while the timer is
    // stopped.
    for (int i = 0; i < 7; ++i) protocol_.TimerTimer();
    EXPECT_EQ(host_.frames.size(), frames);
    EXPECT_EQ(host_.statuses.size(), statuses);
    EXPECT_EQ(host_.prompts.size(), prompts);
    EXPECT_FALSE(host_.timerRunning);
    // These counters catch a send or a timer start made with the ports closed, even where the
    // frame list shows nothing.
    EXPECT_EQ(host_.sentWhileClosed, 0);
    EXPECT_EQ(host_.timerOnWhileClosed, 0);

    // The next download, to a silent device, starts from scratch.
    host_.modal = nullptr;
    // ClearRecords leaves the scripts in place, so the hooks set by the arranged case are taken
    // off one by one, or they would shape the second download too.
    host_.onPrompt = nullptr;
    host_.onMessage = nullptr;
    host_.sendSucceeds = nullptr;
    host_.failOutputOpen.reset();
    // A silent device gives no product info, so circuit types changed by the mismatch case have no
    // effect here.
    SilentDevice();
    host_.ClearRecords();
    // The clock runs on from the first download, so the times below are measured from this moment.
    const std::int64_t t0 = host_.now;
    EXPECT_EQ(protocol_.StartDownload(0, 0, FileWithBlocks(2, "second.vtf")), Why::TimedOut);

    EXPECT_THAT(host_.progressValues, ElementsAre(0));
    // Two blocks make a maximum of 2 + 3 = 5; a value left from the first file would be 6.
    EXPECT_EQ(host_.ProgressMaximum(), 5);
    ASSERT_FALSE(host_.statuses.empty());
    EXPECT_EQ(host_.statuses.front(), kRequestingText);
    std::vector<std::int64_t> relative;
    for (std::int64_t t : FrameTimes()) relative.push_back(t - t0);
    // The request goes out six times, 3 seconds apart, and the prompt follows 3 seconds after the
    // last. A resend count carried over from the first download would bring the prompt early.
    EXPECT_THAT(relative, ElementsAre(0, 3000, 6000, 9000, 12000, 15000));
    for (const auto& f : host_.frames) EXPECT_EQ(f.bytes, kRequestFrame);
    EXPECT_THAT(host_.prompts, ElementsAre(t0 + 18000));
    EXPECT_EQ(protocol_.BlockCount(), 2);
    ExpectClosedCleanly();
}

INSTANTIATE_TEST_SUITE_P(All, Ending, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

// One flag is set per row, and it decides both what is made to fail and which text is expected.
struct SetupCase {
    const char* name;
    bool missingFile;
    bool notFirmware;
    bool inputFails;
    bool outputFails;
    std::vector<std::string> opened;
    // 0 when the file is refused, since no port has been tried by then; 1 once opening a port was
    // attempted, even if the input itself failed.
    int closingSteps;
};

class SetupFailureCase : public ProtocolTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SetupFailureCase, IsRaisedWithNothingLeftOpen) {
    const SetupCase& c = GetParam();
    std::string path = FileWithBlocks(1);
    std::string text;
    if (c.missingFile) {
        path = files_.PathOf("missing.vtf");
        text = texts::CouldNotOpenFile(path);
    } else if (c.notFirmware) {
        // 100 bytes would be enough for a header and two blocks, so it is the content that gets
        // the file refused.
        path = files_.WriteBytes("plain.vtf", Bytes(100, 'x'));
        text = texts::NotATamriskFile(path);
    } else if (c.inputFails) {
        text = texts::kCouldNotOpenInput;
        // One value does both jobs: it makes the fake's open fail, and it is the text the failure
        // carries.
        host_.failInputOpen = text;
    } else {
        text = kOutputText;
        host_.failOutputOpen = text;
    }

    try {
        protocol_.StartDownload(3, 4, path);
        ADD_FAILURE() << "no set-up failure";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(failure.what(), text);
    }

    // The record of opened ports does not shrink on closing, so a failed output still lists "in
    // 3". The open checks below show that the input was closed again.
    EXPECT_EQ(host_.opened, c.opened);
    EXPECT_EQ(host_.closingSteps, c.closingSteps);
    EXPECT_FALSE(host_.InputOpen());
    EXPECT_FALSE(host_.OutputOpen());
    EXPECT_FALSE(host_.timerRunning);
    EXPECT_TRUE(host_.frames.empty());
    // Attempts are counted even when a send fails, so 0 says more than an empty frame list.
    EXPECT_EQ(host_.sendAttempts, 0u);
    EXPECT_EQ(host_.showModalCalls, 0);
    EXPECT_FALSE(protocol_.Open());
    if (c.missingFile || c.notFirmware) {
        // A bad file is found before the progress bar is touched, and it leaves a single trace
        // line from the engine.
        EXPECT_TRUE(host_.progressValues.empty());
        EXPECT_EQ(engineTraces_.size(), 1u);
    }

    // Late input after a failed start sends nothing either.
    host_.Deliver(ProductInfo(kCircuit, 0, 0));
    protocol_.TimerTimer();
    EXPECT_EQ(host_.sendAttempts, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SetupFailureCase,
    ::testing::Values(SetupCase{"MissingFile", true, false, false, false, {}, 0},
                      SetupCase{"NotAFirmwareFile", false, true, false, false, {}, 0},
                      SetupCase{"InputPort", false, false, true, false, {}, 1},
                      SetupCase{
                          "OutputPortClosesTheInput", false, false, false, true, {"in 3"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamrisk::testing
