// Downloads in a row over JACK from one process, against the simulated
// device: every download registers and connects ports of its own, and must
// take them away again, with its descriptors and threads.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "binding/download_runner.h"
#include "binding/headless_view.h"
#include "engine/user_texts.h"
#include "midi/mm/backends/jack/jack_backend.h"
#include "midi/mm/mm_api.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/json_events.h"
#include "tests/reliability/jack_observer.h"
#include "tests/reliability/resource_usage.h"
#include "tests/support/private_jack_server.h"
#include "trace/debug_trace.h"

namespace tamrisk::reliability {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Downloads 0 and 1 run before the baseline is taken, so what the process sets up once and keeps
// is not counted as left behind; the other 18 are measured.
constexpr int kWarmUp = 2;
constexpr int kDownloads = 20;
const std::string kDevice = e2e::RunName("hygiene-device");

// Gives the index of the first input whose name matches exactly, or -1. A device whose
// capabilities cannot be read is skipped, not taken as the end of the list.
int InputNamed(const std::string& name) {
    const mm::UINT count = mm::midiInGetNumDevs();
    for (mm::UINT i = 0; i < count; ++i) {
        mm::MIDIINCAPSA caps;
        if (mm::midiInGetDevCapsA(i, &caps, sizeof caps) == mm::MMSYSERR_NOERROR &&
            name == caps.szPname) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int OutputNamed(const std::string& name) {
    const mm::UINT count = mm::midiOutGetNumDevs();
    for (mm::UINT i = 0; i < count; ++i) {
        mm::MIDIOUTCAPSA caps;
        if (mm::midiOutGetDevCapsA(i, &caps, sizeof caps) == mm::MMSYSERR_NOERROR &&
            name == caps.szPname) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// True once `done` holds; false if it still does not after twenty seconds.
bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tried before the clock is read, so it gets at least one try. The deadline
    // is looked at only between tries, so a slow check can overrun it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class JackHygiene : public ::testing::Test {
protected:
    // The device needs the running server, and its ready event is awaited before the backend and
    // the observer come up. A failed ASSERT leaves SetUp early; gtest then skips the test body but
    // still runs TearDown, where resetting a pointer not yet set does nothing.
    void SetUp() override {
        testing::JackServerOptions options;
        options.busyTimeout = 4min;  // for a free server slot when eight are taken
        server_ = std::make_unique<testing::PrivateJackServer>(options);
        ASSERT_TRUE(server_->Start()) << server_->Error();
        dir_ = fs::temp_directory_path() / ("tamrisk-hygiene-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // One device process serves all twenty downloads. Its circuit type 0x33 is the one given
        // to MakeFirmware in the test, so the file is accepted.
        device_ = std::make_unique<e2e::Child>(
            std::vector<std::string>{e2e::DevsimProgram(), "--server", server_->Name(), "--name",
                                     kDevice, "--json", "--circuit-types", "0,0,0x33", "--image",
                                     (dir_ / "device.img").string()},
            dir_ / "device.out", dir_ / "device.err");
        ASSERT_TRUE(e2e::WaitForEvent(dir_ / "device.out", "ready", e2e::kReadyBound))
            << e2e::ReadText(dir_ / "device.err");
        mm::SetBackends({mm::MakeJackBackend("tamrisk-hygiene-" + std::to_string(getpid()))});
        observer_ = std::make_unique<JackObserver>("hygiene-observer");
        ASSERT_TRUE(observer_->Ok());
    }
    // What uses the server goes before it: backend, observer and device first. After a failure the
    // folder stays, with the device's output in it.
    void TearDown() override {
        mm::SetBackends({});
        observer_.reset();
        device_.reset();
        server_.reset();
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(dir_, ignored);
    }

    ScopedTraceSink quiet_{[](std::string_view) {}};
    std::unique_ptr<testing::PrivateJackServer> server_;
    fs::path dir_;
    std::unique_ptr<e2e::Child> device_;
    std::unique_ptr<JackObserver> observer_;
};

TEST_F(JackHygiene, TwentyDownloadsLeaveNoPortsConnectionsDescriptorsOrThreadsBehind) {
    // 1957 bytes: 32, then 30 full blocks of 64 and one of 5, so each download also passes through
    // a short last block.
    const e2e::Bytes file = e2e::MakeFirmware(32 + 30 * 64 + 5, 0x01, 0x33, 21);
    const fs::path path = dir_ / "firmware.vtr";
    e2e::WriteFile(path, file);
    HeadlessView view;
    DownloadRunner runner{view};
    // The names cross over: what the device sends out is the input here.
    const int in = InputNamed(kDevice + ":midi_out");
    const int out = OutputNamed(kDevice + ":midi_in");
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);

    ResourceUsage before;
    int portsBefore = 0;
    for (int n = 0; n < kDownloads; ++n) {
        // Taken at the start of download 2, after the waits below have seen the connections of
        // download 1 go.
        if (n == kWarmUp) {
            before = ResourceUsage::Now();
            portsBefore = observer_->PortCount();
        }
        view.messages.clear();
        runner.StartDownload(in, out, path.string());
        ASSERT_EQ(view.messages, std::vector<std::string>{texts::kDownloadComplete})
            << "download " << n;
        // The server takes the connections down in its own time: wait for
        // that, bounded, rather than look at once.
        ASSERT_TRUE(Eventually([&] { return observer_->Connections(kDevice + ":midi_in") == 0; }))
            << "download " << n;
        ASSERT_TRUE(Eventually([&] { return observer_->Connections(kDevice + ":midi_out") == 0; }))
            << "download " << n;
        if (n >= kWarmUp) {
            ASSERT_EQ(observer_->PortCount(), portsBefore) << "download " << n;
            const ResourceUsage now = ResourceUsage::Now();
            // Falling below the baseline is allowed here; growth stops the test at the download
            // where it shows. The exact comparison comes after the loop.
            ASSERT_LE(now.fileDescriptors, before.fileDescriptors)
                << "download " << n << ": " << now;
            ASSERT_LE(now.threads, before.threads) << "download " << n << ": " << now;
        }
    }
    const ResourceUsage after = ResourceUsage::Now();
    EXPECT_EQ(after.fileDescriptors, before.fileDescriptors) << before << " -> " << after;
    EXPECT_EQ(after.threads, before.threads) << before << " -> " << after;

    // The device heard every download whole, without a faulty frame.
    device_->Signal(SIGTERM);
    // The exit is awaited first, so that the image and the last event are read after the device
    // has finished writing them.
    EXPECT_EQ(device_->Wait(e2e::kExitBound), 0);
    EXPECT_EQ(e2e::ReadFile(dir_ / "device.img"), e2e::ExpectedImage(file));
    const nlohmann::json end = e2e::LastEvent(dir_ / "device.out", "end");
    // value() throws on anything but an object, hence the assert. Its default of -1 makes a
    // missing count fail instead of passing as 0.
    ASSERT_TRUE(end.is_object()) << e2e::ReadText(dir_ / "device.out");
    EXPECT_EQ(end.value("errors", -1), 0) << end.dump();
}

}  // namespace
}  // namespace tamrisk::reliability
