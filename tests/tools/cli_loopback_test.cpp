// The command-line flasher's host over the in-process loopback ports with
// the simulated device behind them: how each ending reaches the exit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "midi/mm/backends/loopback/loopback_backend.h"
#include "midi/mm/midi_backend.h"
#include "midi/mm/mm_util.h"
#include "tests/support/firmware_builder.h"
#include "tools/devsim/device_model.h"
#include "tools/devsim/loopback_device_model.h"
#include "tools/flash_cli/exit_codes.h"
#include "tools/flash_cli/flash_cli.h"
#include "tools/flash_cli/terminal_view.h"
#include "trace/debug_trace.h"

namespace tamrisk::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

class CliLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("cli-loopback-" + std::to_string(getpid()) + ".vtr");
    }
    void TearDown() override {
        mm::SetBackends({});
        std::filesystem::remove(path_);
    }

    // A processor file of 32 + payload bytes with the given header bytes 24 and 25.
    Bytes WriteFile(std::uint8_t initCommand, std::uint8_t circuitType, std::size_t payload) {
        return testing::FirmwareBuilder(32 + payload)
            .Identity(testing::kMainCpuIdentity)
            .InitCommand(initCommand)
            .CircuitType(circuitType)
            .Pattern(7, 0)
            .WriteTo(path_.string());
    }

    // Runs one download against a simulated device with these options.
    int Flash(const devsim::DeviceOptions& options, int retries = 0,
              std::function<void(mm::LoopbackBackend&)> prepare = {}) {
        device_ = std::make_shared<devsim::LoopbackDeviceModel>(options);
        auto backend = std::make_shared<mm::LoopbackBackend>(device_);
        if (prepare) prepare(*backend);
        mm::SetBackends({backend});
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* err = open_memstream(&text, &size);
        TerminalView::Options plain;
        plain.err = err;
        TerminalView view(plain);
        FlashCli cli(view, false, retries);
        cli.NameOutput("device:midi_in");
        cli.Runner().SetRetryPeriodForTesting(20);
        int code = kExitSetupFailure;
        try {
            cli.Download(0, 0, path_.string());
            code = ExitCodeFor(cli.HowItEnded());
        } catch (const SetupFailure&) {
        }
        std::fclose(err);
        errors_.assign(text, size);
        std::free(text);
        return code;
    }

    Bytes DeviceImage() {
        Bytes image;
        device_->Inspect([&](const devsim::DeviceModel& m) { image = m.Blocks().ImageBytes(); });
        return image;
    }
    std::uint64_t DeviceFrames() {
        std::uint64_t frames = 0;
        device_->Inspect([&](const devsim::DeviceModel& m) { frames = m.Counts().frames; });
        return frames;
    }

    std::filesystem::path path_;
    std::string errors_;  // what the last download wrote to standard error
    std::shared_ptr<devsim::LoopbackDeviceModel> device_;
    ScopedTraceSink quiet_{[](std::string_view) {}};
};

TEST_F(CliLoopback, CompleteDownloadExitsZeroWithTheImageOnTheDevice) {
    const Bytes file = WriteFile(0x00, 0x22, 200);
    devsim::DeviceOptions options;
    options.circuitTypes = {0x11, 0x22, 0x33};
    ASSERT_EQ(Flash(options), kExitComplete);
    Bytes expected(file.begin() + 32, file.end());
    expected.resize(4 * 64, 0xFF);  // 200 bytes of payload fill 4 blocks
    EXPECT_EQ(DeviceImage(), expected);
}

TEST_F(CliLoopback, MismatchExitsThree) {
    WriteFile(0x20, 0x22, 64);
    devsim::DeviceOptions options;
    options.circuitTypes = {0x11, 0x22, 0x33};  // 0x20 reads position 5: 0x11
    EXPECT_EQ(Flash(options), kExitMismatch);
    EXPECT_EQ(DeviceFrames(), 1u);  // the request only
    // Below the system's text, both circuit types.
    EXPECT_EQ(errors_, std::string(texts::kCircuitMismatch) +
                           "\n  the device reports circuit type 0x11 (reply byte 5); the file "
                           "names 0x22\n");
}

TEST_F(CliLoopback, SilenceExitsFourAfterTheRetriesAllowed) {
    WriteFile(0x01, 0x00, 64);
    devsim::DeviceOptions options;
    options.faults.silentAfterBlock = 0;
    EXPECT_EQ(Flash(options, 1), kExitCancelled);
    // The request, five resends, the retry and five more resends.
    EXPECT_EQ(DeviceFrames(), 12u);
}

TEST_F(CliLoopback, FailedSendExitsFive) {
    WriteFile(0x01, 0x00, 640);
    EXPECT_EQ(Flash(devsim::DeviceOptions{}, 0,
                    [](mm::LoopbackBackend& b) { b.FailSends(mm::MIDIERR_NOTREADY, 1); }),
              kExitSendFailure);
    // Below the system's text, the port and the layer's own text.
    EXPECT_EQ(errors_, std::string(texts::kUnableToSendMessage) +
                           "\n  the output port \"device:midi_in\": " +
                           MidiOutErrorText(mm::MIDIERR_NOTREADY) + "\n");
}

TEST_F(CliLoopback, MissingFileIsASetupFailure) {
    EXPECT_EQ(Flash(devsim::DeviceOptions{}), kExitSetupFailure);
}

}  // namespace
}  // namespace tamrisk::cli
