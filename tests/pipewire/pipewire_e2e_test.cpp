// Whole downloads through PipeWire's JACK interface: tamrisk-devsim and
// tamrisk-flash-cli under pw-jack on a private PipeWire at small quanta.
// PipeWire's JACK layer loses a MIDI event now and then at these quanta;
// the protocol's resends make up for it. What is judged is what the
// programs control: each download ends complete, in bounded time, with the
// image equal to the file. The frames the service lost are counted and
// printed, not judged.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/json_events.h"
#include "tests/support/private_pipewire.h"

namespace tamrisk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 32 + 64 * 1024;  // 1024 blocks
// One after the other: PipeWire 0.3.65 lets two clients share a name, so
// two flashers side by side would both be "tamrisk-flash" and each connect
// the other's port by name.
constexpr int kDownloads = 3;

// From the device's end event: frames received, and blocks received twice.
struct DeviceCounts {
    unsigned long frames = 0;
    unsigned long repeated = 0;
    unsigned long blocks = 0;
    bool parsed = false;
};

DeviceCounts ReadCounts(const nlohmann::json& end) {
    DeviceCounts counts;
    if (!end.is_object()) return counts;
    counts.blocks = end.value("blocks_announced", 0UL);
    counts.repeated = end.value("blocks_repeated", 0UL);
    counts.frames = end.value("frames", 0UL);
    counts.parsed = true;
    return counts;
}

class PipeWireEndToEnd : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        if (!testing::PrivatePipeWire::Available()) GTEST_SKIP() << "PipeWire is not installed";
        testing::PipeWireOptions options;
        options.quantum = GetParam();
        pipewire_ = std::make_unique<testing::PrivatePipeWire>(options);
        ASSERT_TRUE(pipewire_->Start()) << pipewire_->Error();
        dir_ = fs::temp_directory_path() /
               ("tamrisk-pw-e2e-" + std::to_string(getpid()) + "-" + std::to_string(GetParam()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        pipewire_.reset();
        if (!HasFailure()) fs::remove_all(dir_);
    }
    fs::path Path(const std::string& name, const std::string& ext) const {
        return dir_ / (name + ext);
    }
    std::vector<std::string> UnderPwJack(std::vector<std::string> argv) const {
        std::vector<std::string> full = pipewire_->PwJack();
        full.insert(full.end(), argv.begin(), argv.end());
        return full;
    }

    std::unique_ptr<testing::PrivatePipeWire> pipewire_;
    fs::path dir_;
};

TEST_P(PipeWireEndToEnd, DownloadsCompleteWithTheImageEqualToTheFile) {
    struct Run {
        std::string name;
        Bytes file;
        std::shared_ptr<Child> device, cli;
        int cliExit = -3;
        double seconds = 0;
    };
    std::vector<Run> runs;
    for (int i = 0; i < kDownloads; ++i) {
        Run run;
        run.name = "pw-dev-" + std::to_string(i);
        run.file = MakeFirmware(kFileBytes, 0x20, 0x11, 40 + static_cast<unsigned>(i));
        WriteFile(Path(run.name, ".vtr"), run.file);
        runs.push_back(std::move(run));
    }
    unsigned long lost = 0, lostReplies = 0, frames = 0;
    for (Run& r : runs) {
        // Not --once: should the service lose the last acknowledgement, the
        // flasher's resend of the last block must still find the device.
        r.device = std::make_shared<Child>(
            UnderPwJack({DevsimProgram(), "--name", r.name, "--json", "--circuit-types",
                         "0x11,0x22,0x33", "--image", Path(r.name, ".img")}),
            Path(r.name, ".dev.out"), Path(r.name, ".dev.err"));
        ASSERT_TRUE(r.device->Started());
        ASSERT_TRUE(WaitForEvent(Path(r.name, ".dev.out"), "ready", kReadyBound))
            << ReadText(Path(r.name, ".dev.err"));
        // Retry answers the prompt should six resends of one frame all be
        // lost; the device never falls silent here, so it is never needed
        // when the program is right.
        r.cli = std::make_shared<Child>(
            UnderPwJack({FlashCliProgram(), "--in", r.name + ":midi_out", "--out",
                         r.name + ":midi_in", "--retries", "2", Path(r.name, ".vtr")}),
            Path(r.name, ".cli.out"), Path(r.name, ".cli.err"));
        ASSERT_TRUE(r.cli->Started());

        // 1024 round trips take 3 s (quantum 64) to 11 s (256); each lost
        // frame adds a 3 s resend, and a busy machine under sanitizers has
        // made PipeWire lose 43 in one flash. So a hang is a flasher whose
        // progress lines stop, not one that is slow; the limit only bounds
        // the test.
        r.cliExit = r.cli->WaitWhileGrowing(Path(r.name, ".cli.out"), 60s, 400s);
        r.seconds = r.cli->Seconds();
        r.device->Signal(SIGTERM);
        const int deviceExit = r.device->Wait(kExitBound);
        const std::string cliOut = ReadText(Path(r.name, ".cli.out"));
        const std::string deviceOut = ReadText(Path(r.name, ".dev.out"));
        EXPECT_EQ(r.cliExit, 0) << r.name << " (-1: it hung)\n"
                                << cliOut << ReadText(Path(r.name, ".cli.err"));
        EXPECT_NE(cliOut.find("Download Complete!"), std::string::npos) << r.name;
        EXPECT_EQ(deviceExit, 0) << r.name << deviceOut;
        EXPECT_EQ(ReadFile(Path(r.name, ".img")), ExpectedImage(r.file)) << r.name << deviceOut;

        // Each frame the service lost, either way, cost one resend, which
        // the device received: frames beyond the blocks, the request and
        // the initialize. A resent block it had already is a lost reply.
        const nlohmann::json end = LastEvent(Path(r.name, ".dev.out"), "end");
        const DeviceCounts counts = ReadCounts(end);
        EXPECT_TRUE(counts.parsed) << deviceOut;
        if (counts.parsed && counts.frames >= counts.blocks + 2) {
            lost += counts.frames - counts.blocks - 2;
            lostReplies += counts.repeated;
            frames += counts.frames;
        }
        std::printf("[ pipewire ] quantum %u, %s: %.1f s, %lu frames, %lu blocks repeated\n",
                    GetParam(), r.name.c_str(), r.seconds, counts.frames, counts.repeated);
    }
    std::printf(
        "[ pipewire ] quantum %u: %lu of %lu frames lost by the service (%lu replies, "
        "%lu to the device), each made up by a resend\n",
        GetParam(), lost, frames, lostReplies, lost - lostReplies);
    RecordProperty("lost_frames", static_cast<int>(lost));
}

INSTANTIATE_TEST_SUITE_P(Quanta, PipeWireEndToEnd, ::testing::Values(64u, 256u),
                         [](const auto& info) { return "quantum" + std::to_string(info.param); });

}  // namespace
}  // namespace tamrisk::e2e
