// Whole downloads over the kernel's ALSA sequencer: tamrisk-flash-cli into
// tamrisk-devsim --alsa directly, through a VirMIDI pair (the kernel's byte
// parser on both sides of a raw MIDI cable) and through USB MIDI (the
// simulated device behind the gadget, the flasher on snd-usb-audio's
// port). Each ends as the dialogue prescribes, and the device holds the
// file whenever the flasher says "Download Complete!". Runs in the guest of
// scripts/alsa-vm.sh.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "midi/ports/midi_port_list.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/json_events.h"
#include "tests/support/download_record.h"
#include "tests/vm/guest_support.h"

namespace tamrisk::vm {
namespace {

namespace fs = std::filesystem;
using e2e::Bytes;
using e2e::Child;

const std::string kComplete = "Download Complete!";
const std::string kMismatch =
    "The circuit type of the device does not correspond to the circuit type specified in the file";
const std::string kPrompt = "Timeout: Check cable and midi settings";

constexpr int kExitComplete = 0;
constexpr int kExitMismatch = 3;
constexpr int kExitCancelled = 4;
constexpr int kExitFailed = 5;

// How the flasher reaches the device.
enum class Route {
    Direct,   // the device's own sequencer ports
    VirMidi,  // VirMIDI 0-0, a raw cable, VirMIDI 0-1, the device
    Usb,      // snd-usb-audio's port, USB, the gadget's port, the device
};

struct Download : testing::Download {
    Download(std::string name, Bytes file, std::vector<std::string> deviceOptions,
             std::vector<std::string> cliOptions, Route route = Route::Direct)
        : testing::Download(std::move(name), std::move(file), std::move(deviceOptions),
                            std::move(cliOptions)),
          route(route) {}
    Route route;
};

class AlsaFlash : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tamrisk-alsa-flash-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        bridge_.reset();
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(dir_, ignored);
    }

    fs::path Path(const Download& d, const std::string& ext) const { return dir_ / (d.name + ext); }

    void StartDevice(Download& d, bool connect = true) {
        std::vector<std::string> argv = {
            e2e::DevsimProgram(), "--alsa",   "--name",           d.name,  "--image",
            Path(d, ".img"),      "--frames", Path(d, ".frames"), "--json"};
        argv.insert(argv.end(), d.deviceOptions.begin(), d.deviceOptions.end());
        d.device = std::make_shared<Child>(argv, Path(d, ".dev.out"), Path(d, ".dev.err"));
        ASSERT_TRUE(e2e::WaitForEvent(Path(d, ".dev.out"), "ready", e2e::kReadyBound))
            << e2e::ReadText(Path(d, ".dev.err"));
        if (connect) ConnectDevice(d);
    }

    // Puts the device at the far end of its route.
    void ConnectDevice(Download& d) {
        const std::string in = d.name + ":midi_in";
        const std::string out = d.name + ":midi_out";
        switch (d.route) {
            case Route::Direct:
                break;
            case Route::VirMidi:
                if (bridge_ == nullptr) {
                    bridge_ = std::make_unique<RawMidiBridge>(RawMidiPath("VirMIDI", 0),
                                                              RawMidiPath("VirMIDI", 1));
                    ASSERT_TRUE(bridge_->Ok()) << "cannot open the VirMIDI raw devices";
                }
                ASSERT_TRUE(ConnectPorts(kVirMidi1, in));
                ASSERT_TRUE(ConnectPorts(out, kVirMidi1));
                break;
            case Route::Usb:
                ASSERT_TRUE(ConnectPorts(kGadgetMidi, in));
                ASSERT_TRUE(ConnectPorts(out, kGadgetMidi));
                break;
        }
    }

    void StartFlash(Download& d) {
        e2e::WriteFile(Path(d, ".vtr"), d.file);
        // The device's client name alone picks its port, as it does on JACK.
        std::string port = d.name;
        if (d.route == Route::VirMidi) port = kVirMidi0;
        if (d.route == Route::Usb) port = kUsbMidi;
        std::vector<std::string> argv = {e2e::FlashCliProgram(), "--in", port, "--out", port};
        argv.insert(argv.end(), d.cliOptions.begin(), d.cliOptions.end());
        argv.push_back(Path(d, ".vtr"));
        d.cli = std::make_shared<Child>(argv, Path(d, ".cli.out"), Path(d, ".cli.err"));
    }

    void Finish(Download& d) {
        // How long a download takes depends on the resends a slow guest
        // costs (3 s each): the bound is how long no frame reached the
        // device, which the retry tick never lets pass 60 s.
        d.cliExit = d.cli->WaitWhileGrowing(Path(d, ".frames"), 60s, 240s);
        d.cliSeconds = d.cli->Seconds();
        d.device->Signal(SIGTERM);
        d.deviceExit = d.device->Wait(e2e::kExitBound);
        d.cliOut = e2e::ReadText(Path(d, ".cli.out"));
        d.cliErr = e2e::ReadText(Path(d, ".cli.err"));
        d.deviceOut = e2e::ReadText(Path(d, ".dev.out"));
        d.frames = e2e::ReadLines(Path(d, ".frames"));
        d.image = e2e::ReadFile(Path(d, ".img"));
    }

    // Starts every device, then every flasher, then waits for them all.
    void RunAll(std::vector<Download>& downloads) {
        for (auto& d : downloads) {
            StartDevice(d);
            if (HasFatalFailure()) return;
        }
        for (auto& d : downloads) StartFlash(d);
        for (auto& d : downloads) Finish(d);
    }

    static void ExpectEnd(const Download& d, int exit, const std::string& text) {
        SCOPED_TRACE(d.name + "\nflasher: " + d.cliOut + d.cliErr + "\ndevice: " + d.deviceOut);
        EXPECT_EQ(d.cliExit, exit);
        EXPECT_EQ(d.deviceExit, 0) << "the device failed, crashed or hung";
        if (!text.empty()) {
            EXPECT_NE((d.cliOut + d.cliErr).find(text), std::string::npos) << text;
        }
        if (d.Completed()) {
            EXPECT_EQ(d.image, e2e::ExpectedImage(d.file));
        }
    }

    fs::path dir_;
    std::unique_ptr<RawMidiBridge> bridge_;
};

TEST_F(AlsaFlash, FilesOfEverySizeArriveWholeOnEachRoute) {
    unsigned seed = 20;
    std::vector<Download> direct;
    for (std::size_t size : {33u, 97u, 65536u}) {
        direct.push_back({"alsa-size-" + std::to_string(size),
                          e2e::MakeFirmware(size, 0x01, 0x33, ++seed),
                          {"--circuit-types", "0x11,0x22,0x33", "--once"},
                          {}});
        direct.back().cliOptions = {"--trace", Path(direct.back(), ".trace").string()};
    }
    RunAll(direct);
    for (const auto& d : direct) {
        ExpectEnd(d, kExitComplete, kComplete);
        // Each block once, but for frames sent again after a time-out.
        EXPECT_EQ(d.frames.size(), e2e::FramesSent(Path(d, ".trace"))) << d.name;
        EXPECT_EQ(e2e::WithoutRepeats(d.frames).size(), 2 + (d.file.size() - 32 + 63) / 64)
            << d.name;
    }
    std::printf("64 KiB directly: %.1f s\n", direct.back().cliSeconds);

    for (Route route : {Route::VirMidi, Route::Usb}) {
        const std::string name = route == Route::Usb ? "alsa-usb" : "alsa-virmidi";
        std::vector<Download> one = {{name,
                                      e2e::MakeFirmware(65536, 0x01, 0x33, ++seed),
                                      {"--circuit-types", "0x11,0x22,0x33", "--once"},
                                      {},
                                      route}};
        RunAll(one);
        ExpectEnd(one[0], kExitComplete, kComplete);
        EXPECT_TRUE(one[0].Completed()) << name;
        std::printf("64 KiB %s: %.1f s\n",
                    route == Route::Usb ? "over USB MIDI" : "through VirMIDI", one[0].cliSeconds);
    }
}

TEST_F(AlsaFlash, InitCommandChoosesTheCircuitTypeByteAndAMismatchStops) {
    const std::vector<std::string> types = {"--circuit-types", "0x11,0x22,0x33"};
    std::vector<Download> runs = {
        {"alsa-init-00", e2e::MakeFirmware(200, 0x00, 0x22, 1), types, {}},  // position 6
        {"alsa-init-20", e2e::MakeFirmware(200, 0x20, 0x11, 2), types, {}},  // position 5
        {"alsa-init-7F", e2e::MakeFirmware(200, 0x7F, 0x33, 3), types, {}},  // position 7
        {"alsa-mismatch", e2e::MakeFirmware(200, 0x00, 0x11, 4), types, {}},
    };
    runs[3].cliOptions = {"--trace", Path(runs[3], ".trace").string()};
    RunAll(runs);
    for (std::size_t i = 0; i < 3; ++i) {
        ExpectEnd(runs[i], kExitComplete, kComplete);
        const std::vector<std::string> frames = e2e::WithoutRepeats(runs[i].frames);
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(frames[1].substr(0, 14), "F0 00 2E 51 " + runs[i].name.substr(10, 2));
    }
    ExpectEnd(runs[3], kExitMismatch, kMismatch);
    EXPECT_EQ(runs[3].frames.size(), e2e::FramesSent(Path(runs[3], ".trace")));
    EXPECT_EQ(e2e::WithoutRepeats(runs[3].frames).size(), 1u) << "more than the request went";
}

// The device's faults, side by side: the slowest is the silence that runs
// into the 18 s time-out.
TEST_F(AlsaFlash, FaultsEndAsTheDialoguePrescribes) {
    const Bytes file = e2e::MakeFirmware(32 + 10 * 64, 0x01, 0x00, 9);
    std::vector<Download> runs = {
        {"alsa-corrupt", file, {"--corrupt-reply", "3"}, {}},
        {"alsa-lost", file, {"--drop-reply", "3"}, {}},
        {"alsa-silent", file, {"--silent-after", "2"}, {}},
        {"alsa-leaves", file, {"--exit-after", "2"}, {}},
    };
    RunAll(runs);
    ExpectEnd(runs[0], kExitComplete, kComplete);
    ExpectEnd(runs[1], kExitComplete, kComplete);
    // Sent again at once after the damaged reply, at the tick after the lost one.
    ASSERT_GE(runs[0].frames.size(), 4u);
    EXPECT_EQ(runs[0].frames[3], runs[0].frames[2]);
    ASSERT_GE(runs[1].frames.size(), 4u);
    EXPECT_EQ(runs[1].frames[3], runs[1].frames[2]);

    ExpectEnd(runs[2], kExitCancelled, kPrompt);
    EXPECT_NE(runs[2].cliErr.find("Cancel"), std::string::npos) << runs[2].cliErr;

    const Download& leaves = runs[3];
    EXPECT_TRUE(leaves.cliExit == kExitCancelled || leaves.cliExit == kExitFailed)
        << leaves.cliExit << leaves.cliErr;
    EXPECT_FALSE(leaves.Completed());
    EXPECT_FALSE(leaves.cliErr.empty());
    EXPECT_EQ(e2e::LastEvent(Path(leaves, ".dev.out"), "end").value("end", ""), "device_exit")
        << leaves.deviceOut;
}

// Other senders' traffic beside the device's replies on its sequencer port:
// only the device's answers move the flasher on, so a frame the device
// never heard goes again at the retry tick and the device ends holding the
// file.
TEST_F(AlsaFlash, OtherSendersTrafficNeverCountsAsTheDevicesAnswer) {
    // Fewer blocks and messages than on JACK: the guest's emulated processor
    // is many times slower, and every message is a notification to handle.
    // A sanitized flasher there falls behind 50 messages every 5 ms for good.
    // The device stays until the flasher is done (no --once): a last
    // acknowledgement lost to the traffic is made up for by the last block
    // sent again at the retry tick, 3 s later, long after --once has left.
    std::vector<Download> runs = {{"alsa-traffic-10",
                                   e2e::MakeFirmware(32 + 20 * 64, 0x01, 0x00, 16),
                                   {"--traffic", "10", "--lose-frame", "12"},
                                   {}}};
    for (auto& d : runs) {
        // A reply that finds both input buffers busy with traffic is made up
        // for at the retry tick; a run of such ticks is no fault here.
        d.cliOptions = {"--retries", "5", "--trace", Path(d, ".trace").string()};
    }
    RunAll(runs);
    for (const auto& d : runs) {
        ExpectEnd(d, kExitComplete, kComplete);
        std::size_t ignored = 0;
        for (const auto& line : e2e::ReadLines(Path(d, ".trace"))) {
            if (line == "Not the device's frame, ignored...") ++ignored;
        }
        EXPECT_GT(ignored, 0u) << d.name << ": the traffic never reached the flasher";
        std::printf("%s: %.1f s, %zu buffers not the device's\n", d.name.c_str(), d.cliSeconds,
                    ignored);
    }
}

// The USB cable pulled in the middle: the flasher ends with a message and
// does not hang; plugged in again, the next download works.
TEST_F(AlsaFlash, UsbUnpluggedMidDownloadEndsAndTheNextDownloadWorks) {
    std::vector<Download> cut = {{"alsa-unplug",
                                  e2e::MakeFirmware(65536, 0x01, 0x00, 11),
                                  {"--reply-delay", "20"},
                                  {},
                                  Route::Usb}};
    StartDevice(cut[0]);
    ASSERT_FALSE(HasFatalFailure());
    StartFlash(cut[0]);
    const bool started = e2e::WaitForLines(Path(cut[0], ".frames"), 20, 60s);
    const bool unplugged = UnplugUsb();
    Finish(cut[0]);
    const bool plugged = PlugUsb();
    ASSERT_TRUE(started) << "the download never got going";
    ASSERT_TRUE(unplugged);
    ASSERT_TRUE(plugged);
    const Download& d = cut[0];
    EXPECT_TRUE(d.cliExit == kExitCancelled || d.cliExit == kExitFailed)
        << d.cliExit << d.cliOut << d.cliErr;
    EXPECT_FALSE(d.Completed());
    EXPECT_FALSE(d.cliErr.empty());
    std::printf("unplugged: exit %d, %s", d.cliExit, d.cliErr.c_str());

    std::vector<Download> next = {
        {"alsa-replugged", e2e::MakeFirmware(2000, 0x01, 0x00, 12), {"--once"}, {}, Route::Usb}};
    RunAll(next);
    ExpectEnd(next[0], kExitComplete, kComplete);
}

// --wait for a USB device plugged in after the flasher started: the
// sequencer's announcements of the new kernel client end the wait, and the
// download goes on through it.
TEST_F(AlsaFlash, WaitGoesOnWhenTheUsbDeviceIsPluggedIn) {
    ASSERT_TRUE(UnplugUsb());
    ASSERT_TRUE(WaitForOutput(kUsbMidi, false, 20s));
    Download d{"alsa-wait",
               e2e::MakeFirmware(32 + 20 * 64, 0x01, 0x00, 15),
               {"--once"},
               {"--wait=120"},
               Route::Usb};
    // The gadget's own port comes with the plug: the device is routed then.
    StartDevice(d, false);
    ASSERT_FALSE(HasFatalFailure());
    StartFlash(d);
    const std::string waiting = std::string("Waiting for the input port \"") + kUsbMidi +
                                "\" and the output port \"" + kUsbMidi + "\" to appear\n";
    const bool waited = e2e::WaitForText(Path(d, ".cli.out"), waiting, 60s);
    const auto plugging = std::chrono::steady_clock::now();
    const bool plugged = PlugUsb();
    if (plugged) ConnectDevice(d);
    Finish(d);
    ASSERT_TRUE(plugged);
    ASSERT_TRUE(waited) << e2e::ReadText(Path(d, ".cli.out")) << e2e::ReadText(Path(d, ".cli.err"));
    ExpectEnd(d, kExitComplete, kComplete);
    EXPECT_EQ(d.cliOut.rfind(waiting, 0), 0u) << d.cliOut;
    EXPECT_TRUE(d.Completed()) << d.cliOut << d.cliErr;
    std::printf("plugged in while waiting: complete %.1f s after the plug\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - plugging).count());
}

// A running simulator is a hardware port after the kernel's: the default
// output falls on it.
TEST_F(AlsaFlash, TheSimulatorBecomesTheDefaultOutput) {
    Download d{"alsa-default", {}, {}, {}};
    StartDevice(d);
    ASSERT_FALSE(HasFatalFailure());
    const MidiPortList list = ListMidiPorts();
    ASSERT_FALSE(list.outputNames.empty());
    EXPECT_EQ(list.outputNames.at(static_cast<std::size_t>(list.defaultOutput)),
              "alsa-default:midi_in");
    d.device->Signal(SIGTERM);
    EXPECT_EQ(d.device->Wait(e2e::kExitBound), 0);
}

// Two flashers on one device: the second finds the first subscribed to the
// device's input, names it and goes on.
TEST_F(AlsaFlash, AnotherWriterOnTheDevicesInputIsNamed) {
    // Far longer than the test: only the interrupt below may end it, however
    // slowly the guest runs.
    Download first{"alsa-shared", e2e::MakeFirmware(1 << 20, 0x01, 0x00, 13), {"--din"}, {}};
    StartDevice(first);
    ASSERT_FALSE(HasFatalFailure());
    StartFlash(first);
    ASSERT_TRUE(e2e::WaitForText(Path(first, ".cli.out"), "Downloading Block", 20s))
        << e2e::ReadText(Path(first, ".cli.err"));
    EXPECT_EQ(e2e::ReadText(Path(first, ".cli.err")), "");

    const fs::path small = dir_ / "second.vtr";
    e2e::WriteFile(small, e2e::MakeFirmware(200, 0x01, 0x00, 14));
    Child second({e2e::FlashCliProgram(), "--in", first.name, "--out", first.name, "--trace",
                  dir_ / "second.trace", small},
                 dir_ / "second.out", dir_ / "second.err");
    // The device answers both: the second download's frames mix with the
    // first's, which is the harm the warning is about.
    second.Wait(60s);
    const std::string err = e2e::ReadText(dir_ / "second.err");
    EXPECT_EQ(err.rfind("Warning: tamrisk-flash:out (", 0), 0u) << err;
    EXPECT_NE(err.find(") is connected to the device's input too"), std::string::npos) << err;
    EXPECT_NE(e2e::ReadText(dir_ / "second.trace")
                  .find("Another client writes to the device's input: tamrisk-flash:out ("),
              std::string::npos);

    first.cli->Signal(SIGINT);
    Finish(first);
    EXPECT_EQ(first.cliExit, kExitCancelled) << first.cliErr;
    EXPECT_EQ(first.deviceExit, 0);
}

}  // namespace
}  // namespace tamrisk::vm
