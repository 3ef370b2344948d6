// Many downloads in a row through the runner and the loopback ports, ending
// in every way a download ends, must leave no descriptors, threads or
// memory behind: the program runs one download after another for as long
// as the user keeps it open.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "binding/download_runner.h"
#include "binding/headless_view.h"
#include "engine/user_texts.h"
#include "midi/mm/backends/loopback/loopback_backend.h"
#include "midi/mm/mm_api.h"
#include "tests/reliability/resource_usage.h"
#include "tests/support/firmware_builder.h"
#include "tools/devsim/loopback_device_model.h"
#include "trace/debug_trace.h"

namespace tamrisk::reliability {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Twenty downloads span one full period of the % 20 rule, so each ending has occurred before the
// baseline is taken: 3 and 13 mismatch, 5 and 12 fail a send, 19 times out, the rest complete.
constexpr int kWarmUp = 20;
constexpr int kDownloads = 200;
// Allocator caches and Qt's lazily built tables settle within the warm-up;
// what is left is noise of a few pages, far below one download per 10.
constexpr std::int64_t kMemorySlackKiB = 2048;

enum class Ending { Complete, Mismatch, FailedSend, Timeout };

// Fixed by the number alone, so a failure repeats at the same download. The order of the tests
// settles overlaps: 19 also satisfies % 7 == 5 yet is a Timeout, and 33 satisfies both later rules
// yet is a Mismatch.
Ending EndingOf(int download) {
    if (download % 20 == 19) return Ending::Timeout;
    if (download % 10 == 3) return Ending::Mismatch;
    if (download % 7 == 5) return Ending::FailedSend;
    return Ending::Complete;
}

class LoopbackHygiene : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        mm::SetBackends({backend_});
        path_ = dir_.filePath("firmware.vte").toStdString();
        // 32 header bytes, 40 full blocks and 17 bytes make 2609, so the last block is a partial
        // one. file_ keeps the bytes written, for ExpectedImage to work from.
        file_ = testing::FirmwareBuilder::WithBlocks(41, 17)
                    .Identity(testing::kDataIdentity)
                    .InitCommand(0x01)  // circuit type at position 7
                    .CircuitType(0x2A)
                    .Pattern(13, 0)
                    .WriteTo(path_);
        runner_.SetRetryPeriodForTesting(10);
    }
    void TearDown() override { mm::SetBackends({}); }

    Bytes ExpectedImage() const { return testing::ExpectedImage(file_); }

    void Download(int n) {
        const Ending ending = EndingOf(n);
        devsim::DeviceOptions options;
        // The third entry is the one at position 7, which InitCommand 0x01 selects; 0x2B against
        // the file's 0x2A makes the mismatch.
        options.circuitTypes = {
            0x00, 0x00, ending == Ending::Mismatch ? std::uint8_t{0x2B} : std::uint8_t{0x2A}};
        if (ending == Ending::Timeout) options.faults.silentAfterBlock = 3;
        auto device = std::make_shared<devsim::LoopbackDeviceModel>(options);
        backend_->SetDevice(device);
        if (ending == Ending::FailedSend) backend_->FailSends(mm::MMSYSERR_NOMEM, 1);
        // view_ serves every download; without this the checks below would see the previous one's
        // messages and prompts.
        view_.messages.clear();
        view_.prompts = 0;

        runner_.StartDownload(0, 0, path_);

        // Checked for every ending and directly after StartDownload, so that call must have closed
        // both ports and stopped the timer by the time it returns.
        ASSERT_FALSE(backend_->InputOpen()) << "download " << n;
        ASSERT_FALSE(backend_->OutputOpen()) << "download " << n;
        ASSERT_FALSE(runner_.TimerActive()) << "download " << n;
        switch (ending) {
            case Ending::Complete: {
                ASSERT_EQ(view_.messages, std::vector<std::string>{texts::kDownloadComplete})
                    << "download " << n;
                // The image is copied out inside the callback and compared after it. 2577 payload
                // bytes round up to 41 blocks, 2624 bytes, the last 47 of them 0xFF.
                Bytes image;
                device->Inspect(
                    [&](const devsim::DeviceModel& m) { image = m.Blocks().ImageBytes(); });
                ASSERT_EQ(image, ExpectedImage()) << "download " << n;
                break;
            }
            case Ending::Mismatch:
                ASSERT_EQ(view_.messages.size(), 1u) << "download " << n;
                ASSERT_EQ(view_.messages[0], texts::kCircuitMismatch);
                break;
            case Ending::FailedSend:
                ASSERT_EQ(view_.messages.size(), 1u) << "download " << n;
                ASSERT_EQ(view_.messages[0].rfind("Unable to", 0), 0u) << view_.messages[0];
                break;
            case Ending::Timeout:
                // The streamed text is evaluated only on failure, when messages has an element 0.
                ASSERT_TRUE(view_.messages.empty()) << view_.messages[0];
                ASSERT_EQ(view_.prompts, 1) << "download " << n;
                break;
        }
    }

    // Members are built in this order and destroyed in reverse: quiet_ outlasts the rest, and
    // view_ exists before and after the runner_ that is given it.
    ScopedTraceSink quiet_{[](std::string_view) {}};
    QTemporaryDir dir_;
    std::shared_ptr<mm::LoopbackBackend> backend_ = std::make_shared<mm::LoopbackBackend>();
    HeadlessView view_;
    DownloadRunner runner_{view_};  // one dialog for every download, as in the program
    Bytes file_;
    std::string path_;
};

TEST_F(LoopbackHygiene, TwoHundredDownloadsLeaveNoDescriptorsThreadsOrMemoryBehind) {
    for (int n = 0; n < kWarmUp; ++n) {
        Download(n);
        // An ASSERT in Download returns from Download alone; without this check the loop would run
        // on after a failure.
        if (HasFatalFailure()) return;
    }
    const ResourceUsage before = ResourceUsage::Now();
    for (int n = kWarmUp; n < kDownloads; ++n) {
        Download(n);
        if (HasFatalFailure()) return;
        // A descriptor or thread per download shows long before the end.
        const ResourceUsage now = ResourceUsage::Now();
        ASSERT_LE(now.fileDescriptors, before.fileDescriptors)
            << "after download " << n << ": " << now;
        ASSERT_LE(now.threads, before.threads) << "after download " << n << ": " << now;
    }
    const ResourceUsage after = ResourceUsage::Now();
    RecordProperty("before", ::testing::PrintToString(before));
    RecordProperty("after", ::testing::PrintToString(after));
    // Stricter than the checks in the loop: a count below the baseline fails here too.
    EXPECT_EQ(after.fileDescriptors, before.fileDescriptors) << before << " -> " << after;
    EXPECT_EQ(after.threads, before.threads) << before << " -> " << after;
    if (kMemoryIsMeaningful) {
        EXPECT_LE(after.residentKiB, before.residentKiB + kMemorySlackKiB)
            << before << " -> " << after;
    }
}

}  // namespace
}  // namespace tamrisk::reliability
