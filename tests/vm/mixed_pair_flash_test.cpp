// Whole downloads with the flasher's output on the kernel's ALSA sequencer
// and its input on JACK (an asynchronous private server), through a device
// that hears on the sequencer and answers on JACK, plain and with the
// device's JACK cycles running late. Each ends as on a cable: complete with
// the file's image. Runs in the guest of scripts/alsa-vm.sh.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/json_events.h"
#include "tests/support/private_jack_server.h"

namespace tamrisk::vm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::string> deviceOptions;
};

std::size_t Count(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

TEST(MixedPair, DownloadsEndAsOnACableWithOrWithoutLateCycles) {
    testing::JackServerOptions options;
    // The emulated guest runs late often at this period already; each
    // reply the guard then drops costs a resend 3 s later, so the files
    // are small.
    options.period = 256;
    options.sync = false;
    testing::PrivateJackServer server(options);
    ASSERT_TRUE(server.Start()) << server.Error();

    const fs::path dir =
        fs::temp_directory_path() / ("tamrisk-mixed-pair-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const Case cases[] = {
        {"plain", 2048, {}},
        {"late-every-5th", 2048, {"--xrun-every", "5", "--xrun-periods", "25"}},
    };
    unsigned seed = 40;
    bool failed = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = e2e::RunName(std::string("mixed-") + c.name);
        const fs::path base = dir / c.name;
        const e2e::Bytes file = e2e::MakeFirmware(c.size, 0x01, 0x33, ++seed);
        e2e::WriteFile(base.string() + ".vtr", file);

        std::vector<std::string> argv = {TAMRISK_MIXED_DEVICE,
                                         "--server",
                                         server.Name(),
                                         "--name",
                                         name,
                                         "--json",
                                         "--circuit-types",
                                         "0x11,0x22,0x33",
                                         "--image",
                                         base.string() + ".img"};
        argv.insert(argv.end(), c.deviceOptions.begin(), c.deviceOptions.end());
        e2e::Child device(argv, base.string() + ".dev.out", base.string() + ".dev.err");
        ASSERT_TRUE(e2e::WaitForEvent(base.string() + ".dev.out", "ready", e2e::kReadyBound))
            << e2e::ReadText(base.string() + ".dev.err");

        const fs::path trace = base.string() + ".trace";
        e2e::Child cli({e2e::FlashCliProgram(), "--out", name + "-seq:midi_in", "--in",
                        name + ":midi_out", "--trace", trace.string(), base.string() + ".vtr"},
                       base.string() + ".cli.out", base.string() + ".cli.err");
        // A sanitized build in the emulated guest is slow: the bound is how
        // long the trace may stand still, not how long the download takes.
        // The device stays until the flasher is done, as one on a cable
        // would: a last block sent again 3 s later still finds it.
        const int exit = cli.WaitWhileGrowing(trace, 60s, 240s);
        device.Signal(SIGTERM);
        EXPECT_EQ(device.Wait(e2e::kExitBound), 0) << "the device failed, crashed or hung";

        const std::string out = e2e::ReadText(base.string() + ".cli.out");
        const std::string traced = e2e::ReadText(trace);
        SCOPED_TRACE("flasher: " + out + e2e::ReadText(base.string() + ".cli.err") +
                     "\ndevice: " + e2e::ReadText(base.string() + ".dev.out"));
        EXPECT_EQ(exit, 0);
        EXPECT_NE(out.find("Download Complete!"), std::string::npos);
        EXPECT_EQ(e2e::ReadFile(base.string() + ".img"), e2e::ExpectedImage(file));
        std::printf("%s: %zu bytes in %.1f s; dropped as read again %zu, in the quiet %zu\n",
                    c.name, c.size, cli.Seconds(),
                    Count(traced, "JACK input: an event read again after a late cycle"),
                    Count(traced, "JACK input: an event read in the quiet after a late cycle"));
        std::fflush(stdout);
        failed = failed || HasFailure();
    }
    std::error_code ignored;
    if (!failed) fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace tamrisk::vm
