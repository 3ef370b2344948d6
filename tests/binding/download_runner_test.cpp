// The runner's own duties: the modal loop's end rules, the timer's ticks
// outside the timer's handler, and the ports closed at every end.
#include "download_runner.h"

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

#include "loopback_backend.h"
#include "mm_api.h"
#include "sysex_frame.h"

namespace tamrisk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the event loop, as a message box would, until `done` holds.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void SpinFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

Bytes Reply(std::uint8_t command, std::uint8_t a = 0, std::uint8_t b = 0, std::uint8_t c = 0) {
    Bytes frame = {0xF0, 0x00, 0x2E, 0x51, command, a, b, c, 0x00, 0xF7};
    frame[8] = static_cast<std::uint8_t>(SysExChecksum(frame.data() + 1, 7));
    return frame;
}

// Answers like a device whose circuit types are 0x11, 0x22, 0x33, while
// `answering` is set.
class ScriptedDevice : public mm::LoopbackDevice {
public:
    std::atomic<bool> answering{true};
    std::atomic<int> received{0};

    void OnMessage(const std::uint8_t* bytes, std::size_t count,
                   mm::LoopbackReplies& replies) override {
        ++received;
        if (!answering || count < 5) return;
        const Bytes reply = bytes[4] == cmdProductInfo ? Reply(rspProductInfo, 0x11, 0x22, 0x33)
                                                        : Reply(rspAck);
        replies.Send(reply.data(), reply.size());
    }
};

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
        file = MakeFirmware(200);
    }
    void TearDown() override { mm::SetBackends({}); }

    std::string MakeFirmware(int size) {
        std::string path = dir.filePath("firmware.vtf").toStdString();
        std::ofstream out(path, std::ios::binary);
        std::string data = "Vantor 4x2 FPGA EEPROM  ";
        data += '\x00';  // InitCommand: circuit type at position 6
        data += '\x22';  // CircuitType
        data.resize(static_cast<std::size_t>(size), '\x5A');
        out << data;
        return path;
    }

    QTemporaryDir dir;
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    std::shared_ptr<mm::LoopbackBackend> backend;
    std::string file;
    TestRunner runner;
};

TEST_F(DownloadRunnerTest, WholeDownloadEndsWithPortsClosedAndTimerOff) {
    runner.StartDownload(0, 0, file);

    EXPECT_EQ(runner.messages, std::vector<std::string>{"Download Complete!"});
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
    EXPECT_EQ(runner.messages, std::vector<std::string>{"Unable to send midi message"});
    EXPECT_FALSE(backend->InputOpen());
    EXPECT_FALSE(backend->OutputOpen());

    // The end asked for by the failed send must not end the next showing.
    runner.messages.clear();
    runner.StartDownload(0, 0, file);
    EXPECT_EQ(runner.messages, std::vector<std::string>{"Download Complete!"});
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
