// The runner's own duties: the modal loop's end rules, the timer's ticks
// outside the timer's handler, and the ports closed at every end.
#include "binding/download_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/sysex_frame.h"
#include "engine/user_texts.h"
#include "midi/mm/loopback/loopback_backend.h"
#include "midi/mm/mm_api.h"
#include "tests/support/loopback_device_fixture.h"

namespace tamrisk {
namespace {

using testing::MakeFirmware;
using testing::Reply;
using testing::ScriptedDevice;
using testing::SpinFor;
using testing::SpinUntil;
using Bytes = testing::Bytes;

// A host that stands in for the window: message boxes are nested loops that
// run a scripted action, as the real boxes do while they wait for the user.
class TestRunner : public DownloadRunner {
public:
    std::vector<std::string> messages;
    std::vector<std::string> statusTexts;
    int prompts = 0;
    std::function<void()> whileMessageOpen;
    std::function<PromptAnswer()> whilePromptOpen = [] { return PromptAnswer::Cancel; };
    int showings = 0;

    void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void SetProgressRange(std::int32_t maximum) override { progress.SetRange(maximum); }
    void SetProgress(std::int32_t value) override { progress.Set(value); }
    std::int32_t Progress() const override { return progress.Value(); }
    void ShowMessage(const std::string& text) override {
        messages.push_back(text);
        if (whileMessageOpen) whileMessageOpen();
    }
    PromptAnswer AskRetryOrCancel() override {
        ++prompts;
        return whilePromptOpen();
    }
    void ShowModal() override {
        ++showings;
        DownloadRunner::ShowModal();
    }

    ClampedProgress progress;
};

class DownloadRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        backend = std::make_shared<mm::LoopbackBackend>(device);
        backend->KeepSent(true);
        mm::SetBackends({backend});
        ASSERT_EQ(mm::midiInGetNumDevs(), 1u);
        ASSERT_EQ(mm::midiOutGetNumDevs(), 1u);
        file = MakeFirmware(dir, "firmware.vtf");
    }
    void TearDown() override { mm::SetBackends({}); }

    QTemporaryDir dir;
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    std::shared_ptr<mm::LoopbackBackend> backend;
    std::string file;
    TestRunner runner;
};

TEST_F(DownloadRunnerTest, WholeDownloadEndsWithPortsClosedAndTimerOff) {
    runner.StartDownload(0, 0, file);

    EXPECT_EQ(runner.messages, std::vector<std::string>{texts::kDownloadComplete});
    EXPECT_EQ(runner.showings, 1);
    EXPECT_FALSE(runner.Showing());
    EXPECT_FALSE(runner.TimerActive());
    EXPECT_EQ(runner.Ports().MidiIn(), nullptr);
    EXPECT_EQ(runner.Ports().MidiOut(), nullptr);
    EXPECT_FALSE(backend->InputOpen());
    EXPECT_FALSE(backend->OutputOpen());
    EXPECT_EQ(runner.Progress(), 6);
    // Request, initialize, three blocks.
    EXPECT_EQ(backend->SentCount(), 5u);
}

TEST_F(DownloadRunnerTest, TicksKeepFlowingWhileThePromptOpenedByATickIsOpen) {
    runner.SetRetryPeriodForTesting(20);
    device->answering = false;
    int sentWhilePromptOpen = 0;
    runner.whilePromptOpen = [&] {
        // A late reply restarts the period; its ticks must arrive although
        // the prompt was opened from inside a tick.
        const Bytes reply = Reply(rspProductInfo, 0x11, 0x22, 0x33);
        const std::size_t before = backend->SentCount();
        backend->Send(reply.data(), reply.size());
        EXPECT_TRUE(SpinUntil([&] { return backend->SentCount() >= before + 3; }));
        sentWhilePromptOpen = static_cast<int>(backend->SentCount() - before);
        return PromptAnswer::Cancel;
    };

    runner.StartDownload(0, 0, file);

    EXPECT_EQ(runner.prompts, 1);
    // The initialize message, then resends of it at the following ticks.
    EXPECT_GE(sentWhilePromptOpen, 3);
    EXPECT_FALSE(runner.TimerActive());
    EXPECT_FALSE(backend->InputOpen());
}

TEST_F(DownloadRunnerTest, AnEndAskedInsideANestedBoxTakesEffectOnlyAfterItCloses) {
    runner.SetRetryPeriodForTesting(10);
    device->answering = false;
    bool showingWhileBoxOpen = false;
    bool portsOpenWhileBoxOpen = false;
    runner.whilePromptOpen = [&] {
        runner.CancelDownload();
        SpinFor(50);
        showingWhileBoxOpen = runner.Showing();
        portsOpenWhileBoxOpen = backend->InputOpen() && backend->OutputOpen();
        return PromptAnswer::Retry;
    };

    runner.StartDownload(0, 0, file);

    EXPECT_TRUE(showingWhileBoxOpen);
    EXPECT_TRUE(portsOpenWhileBoxOpen);
    // Retry after the end was decided sends nothing: request plus 5 resends.
    EXPECT_EQ(device->received, 6);
    EXPECT_EQ(runner.prompts, 1);
    EXPECT_FALSE(runner.Showing());
    EXPECT_FALSE(backend->InputOpen());
}

TEST_F(DownloadRunnerTest, AFailedFirstSendShowsNothingAndTheNextDownloadRunsWhole) {
    backend->FailSends(mm::MIDIERR_NODEVICE);

    runner.StartDownload(0, 0, file);

    EXPECT_EQ(runner.showings, 0);
    EXPECT_EQ(runner.messages, std::vector<std::string>{texts::kUnableToSendMessage});
    EXPECT_FALSE(backend->InputOpen());
    EXPECT_FALSE(backend->OutputOpen());

    // The end asked for by the failed send must not end the next showing.
    runner.messages.clear();
    runner.StartDownload(0, 0, file);
    EXPECT_EQ(runner.messages, std::vector<std::string>{texts::kDownloadComplete});
    EXPECT_EQ(runner.Progress(), 6);
}

TEST_F(DownloadRunnerTest, ApplicationQuitEndsTheShowingAndClosesThePorts) {
    device->answering = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

    runner.StartDownload(0, 0, file);

    EXPECT_FALSE(runner.Showing());
    EXPECT_FALSE(runner.TimerActive());
    EXPECT_FALSE(backend->InputOpen());
    EXPECT_FALSE(backend->OutputOpen());
}

}  // namespace
}  // namespace tamrisk
