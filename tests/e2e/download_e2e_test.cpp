// Whole downloads through a private JACK server: tamrisk-devsim plays the
// device, tamrisk-flash-cli flashes. The frames the device received are
// compared with literal bytes, so a mistake shared by both codecs shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/user_texts.h"
#include "tests/e2e/jack_e2e_test.h"
#include "tests/e2e/json_events.h"
#include "tests/support/download_record.h"

namespace tamrisk::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kRequest = "F0 00 2E 51 50 00 00 00 4F F7";
const std::string kCompleteText = texts::kDownloadComplete;
const std::string kMismatchText = texts::kCircuitMismatch;

// One device and one flasher run side by side with the others of a test,
// the device a JACK client named uniquely on the server.
struct Download : testing::Download {
    Download(std::string name, Bytes file, std::vector<std::string> deviceOptions,
             std::vector<std::string> cliOptions, bool once = true)
        : testing::Download(std::move(name), std::move(file), std::move(deviceOptions),
                            std::move(cliOptions)),
          once(once) {}
    bool once;                    // the device leaves after a complete download
    nlohmann::json deviceEnd;     // the device's "end" event
    nlohmann::json cliExitEvent;  // the flasher's "exit" event, when run with --json
};

class EndToEnd : public JackE2eTest {
protected:
    explicit EndToEnd(testing::JackServerOptions options = ForDownloads())
        : JackE2eTest("tamrisk-e2e", std::move(options)) {}

    fs::path Path(const std::string& name, const std::string& ext) const {
        return JackE2eTest::Path(name + ext);
    }

    void StartDevice(Download& d) {
        std::vector<std::string> argv = {
            DevsimProgram(),         "--server", server_->Name(),      "--name",
            RunName(d.name),         "--image",  Path(d.name, ".img"), "--frames",
            Path(d.name, ".frames"), "--json"};
        if (d.once) argv.push_back("--once");
        argv.insert(argv.end(), d.deviceOptions.begin(), d.deviceOptions.end());
        d.device =
            std::make_shared<Child>(argv, Path(d.name, ".dev.out"), Path(d.name, ".dev.err"));
        ASSERT_TRUE(d.device->Started());
        ASSERT_TRUE(WaitForEvent(Path(d.name, ".dev.out"), "ready", kReadyBound))
            << ReadText(Path(d.name, ".dev.err"));
    }

    void StartFlash(Download& d) {
        WriteFile(Path(d.name, ".vtr"), d.file);
        std::vector<std::string> argv = FlasherFor(d.name, d.cliOptions);
        argv.push_back(Path(d.name, ".vtr"));
        d.cli = std::make_shared<Child>(argv, Path(d.name, ".cli.out"), Path(d.name, ".cli.err"));
        ASSERT_TRUE(d.cli->Started());
    }

    void Finish(Download& d, std::chrono::milliseconds timeout = 60s) {
        d.cliExit = d.cli->Wait(timeout);
        d.cliSeconds = d.cli->Seconds();
        // A device that got no complete download is told to stop; it then
        // writes what it has.
        if (!d.once || d.cliExit != 0) d.device->Signal(SIGTERM);
        d.deviceExit = d.device->Wait(kExitBound);
        d.cliOut = ReadText(Path(d.name, ".cli.out"));
        d.cliErr = ReadText(Path(d.name, ".cli.err"));
        d.deviceOut = ReadText(Path(d.name, ".dev.out"));
        d.deviceEnd = LastEvent(Path(d.name, ".dev.out"), "end");
        d.cliExitEvent = LastEvent(Path(d.name, ".cli.out"), "exit");
        d.frames = ReadLines(Path(d.name, ".frames"));
        d.image = ReadFile(Path(d.name, ".img"));
    }

    // Starts every download, then waits for them all.
    void RunAll(std::vector<Download>& downloads, std::chrono::milliseconds timeout = 60s) {
        for (auto& d : downloads) {
            StartDevice(d);
            if (HasFatalFailure()) return;
        }
        for (auto& d : downloads) {
            StartFlash(d);
            if (HasFatalFailure()) return;
        }
        for (auto& d : downloads) Finish(d, timeout);
    }

    static void ExpectComplete(const Download& d) {
        EXPECT_EQ(d.cliExit, 0) << d.name << "\n" << d.cliOut << d.cliErr;
        EXPECT_NE(d.cliOut.find(kCompleteText), std::string::npos) << d.name;
        EXPECT_EQ(d.image, ExpectedImage(d.file)) << d.name << ": " << d.deviceOut;
        EXPECT_EQ(d.deviceEnd.value("errors", -1), 0) << d.name << d.deviceOut;
    }
};

TEST_F(EndToEnd, WorkedExampleFramesArriveByteForByte) {
    // InitCommand 0x20, 300 blocks, block 5 holding A5 and then 63 bytes FF.
    Bytes file = MakeFirmware(32 + 300 * 64, 0x20, 0x11, 1);
    file[32 + 4 * 64] = 0xA5;
    std::fill(file.begin() + 32 + 4 * 64 + 1, file.begin() + 32 + 5 * 64, 0xFF);
    std::vector<Download> runs = {{"e2e-worked",
                                   file,
                                   {"--circuit-types", "0x11,0x22,0x33"},
                                   {"--trace", Path("e2e-worked", ".trace").string()}}};
    RunAll(runs);
    const Download& d = runs[0];
    ExpectComplete(d);
    // Frames sent again are no fault. Nor, on JACK, is a frame heard twice
    // or missed: a device late for its cycle reads our last buffer again or
    // misses the next, and the resends make up for it. So the count of
    // frames is judged in the ALSA guest, where the kernel delivers each
    // event once; here the order and the bytes are.
    const std::vector<std::string> frames = WithoutRepeats(d.frames);
    if (frames.size() != d.frames.size()) {
        std::cout << "[ repeats  ] frames heard again: " << d.frames.size() - frames.size() << "\n";
    }
    ASSERT_EQ(frames.size(), 302u);
    EXPECT_EQ(frames[0], kRequest);
    EXPECT_EQ(frames[1], "F0 00 2E 51 20 00 02 2C 4D F7");
    std::string block5 = "F0 00 2E 51 6F 00 00 05 0A 05";
    for (int i = 0; i < 126; ++i) block5 += " 0F";
    block5 += " 64 F7";
    EXPECT_EQ(frames[6], block5);
    for (int k = 1; k <= 300; ++k) {
        // Block numbers as three 7-bit bytes, in order.
        char prefix[40];
        std::snprintf(prefix, sizeof prefix, "F0 00 2E 51 6F 00 %02X %02X", k >> 7, k & 0x7F);
        ASSERT_EQ(frames[static_cast<std::size_t>(k) + 1].rfind(prefix, 0), 0u) << k;
    }
}

TEST_F(EndToEnd, FilesOfEverySizeArriveWhole) {
    std::vector<Download> runs;
    unsigned seed = 10;
    for (std::size_t size : {33u, 96u, 97u, 200u, 65536u}) {
        const std::string name = "e2e-size-" + std::to_string(size);
        runs.push_back({name,
                        MakeFirmware(size, 0x01, 0x33, ++seed),
                        {"--circuit-types", "0x11,0x22,0x33"},
                        {"--trace", Path(name, ".trace").string()}});
    }
    RunAll(runs);
    for (const auto& d : runs) {
        ExpectComplete(d);
        // Each block once, but for repeats (see the worked example).
        EXPECT_EQ(WithoutRepeats(d.frames).size(), 2 + (d.file.size() - 32 + 63) / 64) << d.name;
    }
}

TEST_F(EndToEnd, InitCommandChoosesTheCircuitTypeByte) {
    const std::vector<std::string> types = {"--circuit-types", "0x11,0x22,0x33"};
    std::vector<Download> runs = {
        {"e2e-init-00", MakeFirmware(200, 0x00, 0x22, 1), types, {}},  // position 6
        {"e2e-init-20", MakeFirmware(200, 0x20, 0x11, 2), types, {}},  // position 5
        {"e2e-init-7F", MakeFirmware(200, 0x7F, 0x33, 3), types, {}},  // position 7
        {"e2e-mismatch",
         MakeFirmware(200, 0x00, 0x11, 4),
         types,
         {"--trace", Path("e2e-mismatch", ".trace").string()},
         false},
    };
    RunAll(runs);
    for (std::size_t i = 0; i < 3; ++i) {
        ExpectComplete(runs[i]);
        const std::vector<std::string> frames = WithoutRepeats(runs[i].frames);
        ASSERT_GE(frames.size(), 2u) << runs[i].name;
        EXPECT_EQ(frames[1].substr(0, 14), "F0 00 2E 51 " + runs[i].name.substr(9, 2));
    }
    const Download& m = runs[3];
    EXPECT_EQ(m.cliExit, 3) << m.cliOut << m.cliErr;
    EXPECT_NE(m.cliErr.find(kMismatchText), std::string::npos) << m.cliErr;
    // Nothing after the request: the device heard it and no more.
    EXPECT_EQ(WithoutRepeats(m.frames), std::vector<std::string>{kRequest});
}

TEST_F(EndToEnd, FaultyRepliesAreSurvived) {
    const Bytes file = MakeFirmware(200, 0x01, 0x00, 7);
    const std::string block1 = "F0 00 2E 51 6F 00 00 01";
    std::vector<Download> runs = {
        {"e2e-corrupt", file, {"--corrupt-reply", "3"}, {}},
        {"e2e-short", file, {"--short-before", "3"}, {}},
        {"e2e-foreign", file, {"--foreign-before", "2"}, {}},
        {"e2e-duplicate", file, {"--duplicate-ack", "2"}, {}},
        {"e2e-din", MakeFirmware(2000, 0x01, 0x00, 8), {"--din", "--reply-delay", "2"}, {}},
    };
    for (auto& d : runs) {
        StartDevice(d);
        if (HasFatalFailure()) return;
    }
    for (auto& d : runs) {
        StartFlash(d);
        if (HasFatalFailure()) return;
    }
    // The device damaged its reply to the third frame, block 1; the fourth
    // is block 1 again. Timed from the device's side, so that the start of a
    // sanitized flasher on a busy machine does not count: one round trip,
    // where the retry tick would have come 3 s after the damaged reply.
    const double resent = SecondsBetweenLines(Path("e2e-corrupt", ".frames"), 3, 4, 60s);
    for (auto& d : runs) Finish(d);
    for (const auto& d : runs) ExpectComplete(d);

    // The acknowledgement of block 1 arrived damaged: block 1 again, at
    // once, long before the 3 s retry could have sent it.
    const Download& c = runs[0];
    ASSERT_GE(c.frames.size(), 4u);
    EXPECT_EQ(c.frames[2].rfind(block1, 0), 0u);
    EXPECT_EQ(c.frames[3], c.frames[2]);
    // The request, the initialize and the three blocks; a late cycle on a
    // loaded machine may repeat one more (see the worked example).
    EXPECT_EQ(WithoutRepeats(c.frames).size(), 5u);
    EXPECT_GE(resent, 0.0) << "block 1 never went again";
    EXPECT_LT(resent, 2.5);
    std::printf("block 1 again %.3f s after it arrived with its damaged reply\n", resent);
}

TEST_F(EndToEnd, SilenceLossAndADepartingDevice) {
    const Bytes file = MakeFirmware(200, 0x01, 0x00, 9);
    std::vector<Download> runs = {
        {"e2e-drop", file, {"--drop-reply", "3"}, {"--json"}},
        {"e2e-silent", file, {"--silent-after", "0"}, {"--retries", "1"}, false},
        {"e2e-leaves",
         MakeFirmware(32 + 10 * 64, 0x01, 0x00, 10),
         {"--exit-after", "2"},
         {},
         false},
        {"e2e-drop-last", file, {"--drop-reply", "5"}, {"--json"}},
    };
    RunAll(runs, 90s);

    // A lost acknowledgement is made up by the retry tick, about 3 s later;
    // or sooner, when a late cycle (four downloads joining and leaving the
    // server make them) has the JACK layer hand the message over again.
    const auto expectResent = [](const Download& d) {
        ASSERT_TRUE(d.cliExitEvent.is_object()) << d.name << d.cliOut;
        if (d.cliExitEvent.value("handed_over_again", std::uint64_t{0}) == 0) {
            EXPECT_GT(d.cliSeconds, 2.8) << d.name;
        }
    };

    // The acknowledgement of block 1 was lost: block 1 went again. A late
    // cycle may repeat one more frame (see the worked example): the frames
    // are judged with their repeats taken out.
    const Download& drop = runs[0];
    ExpectComplete(drop);
    const std::vector<std::string> dropOnce = WithoutRepeats(drop.frames);
    ASSERT_EQ(dropOnce.size(), 5u);
    EXPECT_GE(std::count(drop.frames.begin(), drop.frames.end(), dropOnce[2]), 2);
    expectResent(drop);
    // The device left as soon as the flasher had closed its ports.
    EXPECT_EQ(drop.deviceEnd.value("departure", ""), "no_host") << drop.deviceOut;

    // The acknowledgement of the last block was lost: the device, done but
    // still connected, answered the last block when it went again.
    const Download& last = runs[3];
    ExpectComplete(last);
    ASSERT_GE(last.frames.size(), 6u);
    EXPECT_EQ(last.frames.back(), last.frames[last.frames.size() - 2]);
    EXPECT_EQ(WithoutRepeats(last.frames).size(), 5u);
    expectResent(last);
    EXPECT_EQ(last.deviceEnd.value("departure", ""), "no_host") << last.deviceOut;

    // The request, five resends, the prompt answered Retry, the request at
    // once and five resends more, then the prompt answered Cancel.
    const Download& silent = runs[1];
    EXPECT_EQ(silent.cliExit, 4) << silent.cliOut << silent.cliErr;
    EXPECT_EQ(silent.frames, std::vector<std::string>(12, kRequest));
    const std::string prompt =
        (std::string(texts::kTimeoutTitle) + ": " + texts::kTimeoutText) + "\n";
    EXPECT_EQ(silent.cliErr, prompt + "Retry (1 of 1)\n" + prompt + "Cancel\n");

    // The device left once block 2 was acknowledged: the flasher gives up
    // with a message of its own and does not hang. A late cycle may repeat
    // a block's frame.
    const Download& leaves = runs[2];
    EXPECT_TRUE(leaves.cliExit == 4 || leaves.cliExit == 5) << leaves.cliExit << leaves.cliErr;
    EXPECT_FALSE(leaves.cliErr.empty());
    EXPECT_EQ(leaves.deviceEnd.value("end", ""), "device_exit") << leaves.deviceOut;
    EXPECT_EQ(WithoutRepeats(leaves.FramesWith("F0 00 2E 51 6F")).size(), 2u);
    EXPECT_EQ(leaves.image.size(), 10u * 64);
}

TEST_F(EndToEnd, DownloadsUnderXrunsNeverCompleteWithAWrongImage) {
    // Each device overruns every Nth cycle in which it sends, long enough
    // for the server to go on without it: its last buffer, a reply, is read
    // again, and once it runs again it may see our last block a second time
    // and answer it twice, or miss the next one. An answer counted for the
    // wrong block would end the download with a block missing. Overruns
    // shorter and longer than the server waits, eight devices side by side
    // (about 20 s; the flashers give up after 120 s).
    std::vector<Download> runs;
    unsigned seed = 40;
    for (const char* periods : {"25", "60"}) {
        for (const char* every : {"3", "5", "8", "13"}) {
            const std::string name = std::string("e2e-xrun-") + every + "-" + periods;
            runs.push_back(
                {name,
                 MakeFirmware(32 + 240 * 64, 0x01, 0x00, ++seed),
                 {"--xrun-every", every, "--xrun-periods", periods, "--idle-limit", "20"},
                 {"--json", "--trace", Path(name, ".trace").string()}});
        }
    }
    RunAll(runs, 120s);
    std::uint64_t dropped = 0, handedAgain = 0, xruns = 0;
    std::size_t complete = 0;
    for (const auto& d : runs) {
        EXPECT_NE(d.cliExit, -1) << d.name << ": the flasher hung";
        ASSERT_TRUE(d.cliExitEvent.is_object()) << d.name << d.cliOut;
        EXPECT_EQ(d.cliExitEvent["code"], d.cliExit) << d.name;
        if (d.cliExit == 0) {
            ++complete;
            EXPECT_NE(d.cliOut.find(kCompleteText), std::string::npos) << d.name;
            EXPECT_EQ(d.image, ExpectedImage(d.file)) << d.name << ": " << d.deviceOut;
        }
        dropped += d.cliExitEvent.value("replies_dropped", std::uint64_t{0});
        handedAgain += d.cliExitEvent.value("handed_over_again", std::uint64_t{0});
        const nlohmann::json played = d.deviceEnd.value("faults_played", nlohmann::json::object());
        xruns += played.value("xruns", std::uint64_t{0});
    }
    // The fault was played: some replies came twice and were dropped.
    EXPECT_GT(xruns, 0u);
    EXPECT_GT(dropped, 0u);
    std::cout << "[ xruns   ] " << runs.size() << " downloads, " << complete << " complete, "
              << xruns << " xruns played; replies dropped as read again or in the quiet "
              << "after a late cycle: " << dropped << "; blocks handed over again: " << handedAgain
              << "\n";
}

// A device behind a merger, a thru chain or a wrongly chosen input port:
// other senders' messages in every cycle of a server at period 256, among
// them another maker's 300-byte SysEx, which reaches the flasher in pieces.
class BesideOtherTraffic : public EndToEnd {
protected:
    BesideOtherTraffic() : EndToEnd(AtPeriod256()) {}
    static testing::JackServerOptions AtPeriod256() {
        testing::JackServerOptions options = ForDownloads();
        options.period = 256;
        return options;
    }
};

TEST_F(BesideOtherTraffic, NothingButTheDevicesAnswerMovesTheFlasherOn) {
    // 200 blocks each. A frame the device never hears (the 102nd, block 100)
    // is made up only by the resend at the retry tick: a piece of traffic
    // taken for an answer would move the flasher past it. A damaged
    // acknowledgement with the device's header is sent again at once, and
    // the device answers both copies: all blocks still go.
    std::vector<Download> runs;
    unsigned seed = 60;
    const std::vector<std::vector<std::string>> devices = {
        {"--traffic", "10"},
        {"--traffic", "150"},
        {"--traffic", "10", "--lose-frame", "102"},
        {"--traffic", "150", "--lose-frame", "102"},
        {"--traffic", "150", "--traffic-bad-ack"},
    };
    for (const auto& options : devices) {
        std::string name = "e2e-traffic";
        for (std::size_t i = 1; i < options.size(); i += 2) name += "-" + options[i];
        if (options.back() == "--traffic-bad-ack") name += "-bad-ack";
        // A reply can find both input buffers busy with traffic; the retry
        // tick makes up for it, so a run of such ticks is no fault here. The
        // device stays until the flasher is done: a last acknowledgement
        // lost so is made up for 3 s later, after --once would have left.
        runs.push_back({name,
                        MakeFirmware(32 + 200 * 64, 0x01, 0x00, ++seed),
                        options,
                        {"--retries", "5", "--json", "--trace", Path(name, ".trace").string()},
                        false});
    }
    RunAll(runs, 150s);
    for (const auto& d : runs) {
        ExpectComplete(d);
        const std::uint64_t ignored = d.cliExitEvent.value("replies_ignored", std::uint64_t{0});
        const std::uint64_t checksum = d.cliExitEvent.value("checksum_errors", std::uint64_t{0});
        // The traffic reached the protocol, and only the damaged
        // acknowledgements were taken for the device's.
        EXPECT_GT(ignored, 0u) << d.name;
        if (d.name.find("bad-ack") == std::string::npos) {
            EXPECT_EQ(checksum, 0u) << d.name;
        }
        std::cout << "[ traffic  ] " << d.name << ": " << d.cliSeconds << " s, " << ignored
                  << " buffers not the device's, " << checksum << " checksum errors\n";
    }
}

TEST_F(EndToEnd, ServerKilledMidDownloadEndsWithAMessage) {
    // Paced like a cable, 64 KiB take about a minute: plenty of time to pull
    // the server away in the middle.
    std::vector<Download> runs = {
        {"e2e-killed", MakeFirmware(65536, 0x01, 0x00, 11), {"--din"}, {}, false}};
    StartDevice(runs[0]);
    StartFlash(runs[0]);
    ASSERT_TRUE(WaitForLines(Path("e2e-killed", ".frames"), 12, 20s));
    server_->Kill();
    Download& d = runs[0];
    Finish(d, 60s);
    EXPECT_NE(d.cliExit, -1) << "the flasher hung";
    EXPECT_TRUE(d.cliExit == 4 || d.cliExit == 5) << d.cliExit;
    EXPECT_TRUE(d.cliErr.find(texts::kUnableToSendMessage) != std::string::npos ||
                d.cliErr.find(std::string(texts::kTimeoutTitle) + ": " + texts::kTimeoutText) !=
                    std::string::npos)
        << d.cliErr;
    EXPECT_EQ(d.deviceEnd.value("end", ""), "service_gone") << d.deviceOut;
}

TEST_F(EndToEnd, CommandLineNamesPortsAndFiles) {
    std::vector<Download> devices = {{"e2e-cmd-a", {}, {}, {}, false},
                                     {"e2e-cmd-b", {}, {}, {}, false}};
    for (auto& d : devices) StartDevice(d);
    const Bytes file = MakeFirmware(200, 0x20, 0x11, 12);
    WriteFile(Path("cmd", ".vtr"), file);
    WriteFile(Path("bad", ".vtr"), Bytes(100, 0x41));

    auto run = [&](std::vector<std::string> args, std::string& out, std::string& err) {
        args.insert(args.begin(), FlashCliProgram());
        Child cli(args, Path("cmd", ".out"), Path("cmd", ".err"));
        const int code = cli.Wait(20s);
        out = ReadText(Path("cmd", ".out"));
        err = ReadText(Path("cmd", ".err"));
        return code;
    };
    std::string out, err;
    EXPECT_EQ(run({"--list"}, out, err), 0);
    const std::string server = std::getenv("JACK_DEFAULT_SERVER");
    EXPECT_NE(out.find("MIDI services:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  JACK: running (server '" + server + "')\n"), std::string::npos) << out;
    EXPECT_NE(out.find(RunName("e2e-cmd-a") + ":midi_out"), std::string::npos) << out;
    EXPECT_NE(out.find(RunName("e2e-cmd-b") + ":midi_in"), std::string::npos) << out;
    EXPECT_NE(out.find("(default)"), std::string::npos) << out;

    EXPECT_EQ(run({"--info", Path("cmd", ".vtr")}, out, err), 0);
    EXPECT_NE(out.find("InitCommand:  0x20"), std::string::npos) << out;
    EXPECT_NE(out.find("CircuitType:  0x11"), std::string::npos) << out;
    EXPECT_NE(out.find("Size:         200 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("Blocks:       3"), std::string::npos) << out;

    // No server of that name: the service says so where the lists are empty.
    const std::string nowhere = "tamrisk-no-server-" + std::to_string(getpid());
    Child elsewhere({"/usr/bin/env", "JACK_DEFAULT_SERVER=" + nowhere, FlashCliProgram(), "--list"},
                    Path("cmd", ".out"), Path("cmd", ".err"));
    EXPECT_EQ(elsewhere.Wait(20s), 0);
    out = ReadText(Path("cmd", ".out"));
    EXPECT_NE(out.find("\n  JACK: no server '" + nowhere + "'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("MIDI inputs (device to computer):\n  (none)\n"), std::string::npos) << out;

    EXPECT_EQ(run({"--info", Path("bad", ".vtr")}, out, err), 1);
    EXPECT_EQ(err, Path("bad", ".vtr").string() +
                       " is not a proper Tamrisk file\n  its first 24 bytes are \"" +
                       std::string(24, 'A') +
                       "\"; expected one of \"Vantor 4x2 FPGA EEPROM  \", \"Vantor 4x2 MAIN "
                       "CPU     \", \"Vantor 4x2 DATA EEPROM  \"\n");

    EXPECT_EQ(run({"--in", "e2e-cmd", Path("cmd", ".vtr")}, out, err), 2);
    EXPECT_NE(err.find("matches more than one input port"), std::string::npos) << err;
    EXPECT_NE(err.find("\"" + RunName("e2e-cmd-a") + ":midi_out\""), std::string::npos) << err;
    EXPECT_NE(err.find("\"" + RunName("e2e-cmd-b") + ":midi_out\""), std::string::npos) << err;

    EXPECT_EQ(run({"--out", "nowhere", Path("cmd", ".vtr")}, out, err), 2);
    EXPECT_NE(err.find("no output port matches \"nowhere\""), std::string::npos) << err;

    EXPECT_EQ(run({"--in", "99", Path("cmd", ".vtr")}, out, err), 2);
    EXPECT_EQ(run({"--in", "e2e-cmd-a", "--out", "e2e-cmd-a", Path("missing", ".vtr")}, out, err),
              1);
    EXPECT_EQ(err, texts::CouldNotOpenFile(Path("missing", ".vtr").string()) + "\n  " +
                       std::strerror(ENOENT) + "\n");

    // The default input is the first device's: with the second device's
    // output it is said before anything starts, once, with both names.
    std::string notes;
    const std::string a = RunName("e2e-cmd-a"), b = RunName("e2e-cmd-b");
    for (const std::string& device : {a, b}) {
        EXPECT_EQ(run({"--out", device.c_str(), Path("missing", ".vtr")}, out, err), 1);
        notes += err.substr(0, err.find("Could not open"));
    }
    const auto note = [](const std::string& in, const std::string& out) {
        return "Note: the input \"" + in + ":midi_out\" and the output \"" + out +
               ":midi_in\" belong to different devices; --in and --out choose others\n";
    };
    EXPECT_TRUE(notes == note(a, b) || notes == note(b, a)) << notes;

    for (auto& d : devices) {
        d.device->Signal(SIGTERM);
        EXPECT_EQ(d.device->Wait(kExitBound), 0);
    }
}

}  // namespace
}  // namespace tamrisk::e2e
