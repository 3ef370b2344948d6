// The runner's own duties: the modal loop's end rules, the timer's ticks
// outside the timer's handler, and the ports closed at every end.
#include "binding/download_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

#include "binding/headless_view.h"
#include "engine/sysex_frame.h"
#include "engine/user_texts.h"
#include "midi/mm/backends/loopback/loopback_backend.h"
#include "midi/mm/mm_api.h"
#include "tests/support/loopback_device_fixture.h"

namespace tamrisk {
namespace {

using testing::MakeFirmware;
using testing::ProductInfo;
using testing::ScriptedDevice;
using testing::SpinFor;
using testing::SpinUntil;
using Bytes = testing::Bytes;

class DownloadRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        backend_ = std::make_shared<mm::LoopbackBackend>(device_);
        backend_->KeepSent(true);
        mm::SetBackends({backend_});
        ASSERT_EQ(mm::midiInGetNumDevs(), 1u);
        ASSERT_EQ(mm::midiOutGetNumDevs(), 1u);
        file_ = MakeFirmware(dir_, "firmware.vtf");
    }
    void TearDown() override { mm::SetBackends({}); }

    QTemporaryDir dir_;
    std::shared_ptr<ScriptedDevice> device_ = std::make_shared<ScriptedDevice>();
    std::shared_ptr<mm::LoopbackBackend> backend_;
    std::string file_;
    HeadlessView view_;
    DownloadRunner runner_{view_};
};

TEST_F(DownloadRunnerTest, WholeDownloadEndsWithPortsClosedAndTimerOff) {
    EXPECT_EQ(runner_.StartDownload(0, 0, file_), Ending::Complete);

    EXPECT_EQ(view_.messages, std::vector<std::string>{texts::kDownloadComplete});
    EXPECT_EQ(view_.showings, 1);
    EXPECT_FALSE(runner_.Showing());
    EXPECT_FALSE(runner_.TimerActive());
    EXPECT_EQ(runner_.Ports().MidiIn(), nullptr);
    EXPECT_EQ(runner_.Ports().MidiOut(), nullptr);
    EXPECT_FALSE(backend_->InputOpen());
    EXPECT_FALSE(backend_->OutputOpen());
    EXPECT_EQ(runner_.Progress(), 6);
    // Request, initialize, three blocks.
    EXPECT_EQ(backend_->SentCount(), 5u);
}

// A tick of the timer is handled after the tick itself, through the queue.
// Between the two, a reply may restart the period (that tick is dropped) or
// the timer may be switched on again while on (which changes nothing).
struct QueuedTickCase {
    const char* name;
    std::function<void(DownloadRunner&)> meanwhile;
    std::size_t resends;
};

class QueuedTickTest : public DownloadRunnerTest,
                       public ::testing::WithParamInterface<QueuedTickCase> {};

// Runs `action` once the request is sent, the timer on, the showing begun.
class ShowingView : public HeadlessView {
public:
    std::function<void()> whenShowing;
    void BeginShowing() override {
        HeadlessView::BeginShowing();
        if (whenShowing) whenShowing();
    }
};

TEST_P(QueuedTickTest, TickIsHandledUnlessThePeriodRestarted) {
    ShowingView showing;
    DownloadRunner tested(showing);
    device_->answering = false;
    std::size_t resends = 99;
    showing.whenShowing = [&] {
        const std::size_t before = backend_->SentCount();
        tested.TickForTesting();
        GetParam().meanwhile(tested);
        QCoreApplication::processEvents();
        resends = backend_->SentCount() - before;
        QTimer::singleShot(0, [&] { tested.CancelDownload(); });
    };

    tested.StartDownload(0, 0, file_);

    EXPECT_EQ(resends, GetParam().resends);
    EXPECT_FALSE(tested.TimerActive());
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, QueuedTickTest,
                         ::testing::Values(QueuedTickCase{"Nothing", [](DownloadRunner&) {}, 1},
                                           QueuedTickCase{"AReplyRestartsThePeriod",
                                                          [](DownloadRunner& r) {
                                                              r.TimerOffForTesting();
                                                              r.TimerOnForTesting();
                                                          },
                                                          0},
                                           QueuedTickCase{"RunningTimerSwitchedOnAgain",
                                                          [](DownloadRunner& r) {
                                                              ASSERT_TRUE(r.TimerActive());
                                                              r.TimerOnForTesting();
                                                          },
                                                          1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadRunnerTest, TicksKeepFlowingWhileThePromptOpenedByATickIsOpen) {
    runner_.SetRetryPeriodForTesting(20);
    device_->answering = false;
    int sentWhilePromptOpen = 0;
    view_.answer = [&] {
        if (view_.prompts > 1) return PromptAnswer::Cancel;
        // A late reply restarts the period; its ticks must arrive although
        // the prompt was opened from inside a tick.
        const Bytes reply = ProductInfo(0x11, 0x22, 0x33);
        const std::size_t before = backend_->SentCount();
        backend_->Send(reply.data(), reply.size());
        EXPECT_TRUE(SpinUntil([&] { return backend_->SentCount() >= before + 3; }));
        sentWhilePromptOpen = static_cast<int>(backend_->SentCount() - before);
        return PromptAnswer::Cancel;
    };

    runner_.StartDownload(0, 0, file_);

    // The reply closed the first prompt, whose Cancel was not used; the
    // second, after six silent ticks, ends the download.
    EXPECT_EQ(view_.prompts, 2);
    EXPECT_EQ(view_.promptCloses, 1);
    // The initialize message, then resends of it at the following ticks.
    EXPECT_GE(sentWhilePromptOpen, 3);
    EXPECT_EQ(runner_.Protocol().HowItEnded(), Ending::TimedOut);
    EXPECT_FALSE(runner_.TimerActive());
    EXPECT_FALSE(backend_->InputOpen());
}

TEST_F(DownloadRunnerTest, AnEndAskedInsideANestedBoxTakesEffectOnlyAfterItCloses) {
    runner_.SetRetryPeriodForTesting(10);
    device_->answering = false;
    bool showingWhileBoxOpen = false;
    bool portsOpenWhileBoxOpen = false;
    view_.answer = [&] {
        runner_.CancelDownload();
        SpinFor(50);
        showingWhileBoxOpen = runner_.Showing();
        portsOpenWhileBoxOpen = backend_->InputOpen() && backend_->OutputOpen();
        return PromptAnswer::Retry;
    };

    runner_.StartDownload(0, 0, file_);

    EXPECT_TRUE(showingWhileBoxOpen);
    EXPECT_TRUE(portsOpenWhileBoxOpen);
    // Retry after the end was decided sends nothing: request plus 5 resends.
    EXPECT_EQ(device_->received, 6);
    EXPECT_EQ(view_.prompts, 1);
    EXPECT_FALSE(runner_.Showing());
    EXPECT_FALSE(backend_->InputOpen());
}

TEST_F(DownloadRunnerTest, AFailedFirstSendShowsNothingAndTheNextDownloadRunsWhole) {
    backend_->FailSends(mm::MIDIERR_NODEVICE);

    EXPECT_EQ(runner_.StartDownload(0, 0, file_), Ending::SendFailed);

    EXPECT_EQ(view_.showings, 0);
    EXPECT_EQ(view_.messages, std::vector<std::string>{texts::kUnableToSendMessage});
    EXPECT_FALSE(backend_->InputOpen());
    EXPECT_FALSE(backend_->OutputOpen());

    // The end asked for by the failed send must not end the next showing.
    view_.messages.clear();
    runner_.StartDownload(0, 0, file_);
    EXPECT_EQ(view_.messages, std::vector<std::string>{texts::kDownloadComplete});
    EXPECT_EQ(runner_.Progress(), 6);
}

TEST_F(DownloadRunnerTest, ApplicationQuitEndsTheShowingAndClosesThePorts) {
    device_->answering = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

    EXPECT_EQ(runner_.StartDownload(0, 0, file_), Ending::None);

    EXPECT_FALSE(runner_.Showing());
    EXPECT_FALSE(runner_.TimerActive());
    EXPECT_FALSE(backend_->InputOpen());
    EXPECT_FALSE(backend_->OutputOpen());
}

}  // namespace
}  // namespace tamrisk
