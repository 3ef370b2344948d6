// The shipped flasher and device on a private JACK server in the cases that
// used to lose or hang: a signal at the time-out prompt, a server that
// stops answering, another program on the device's input, a file name that
// is no text.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/user_texts.h"
#include "tests/e2e/jack_e2e_test.h"
#include "tests/e2e/json_events.h"
#include "trace/trace_texts.h"

namespace tamrisk::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPrompt = "Retry or Cancel? [r/c]";
const std::string kUnanswered = "the MIDI service did not answer";

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class CliOnJack : public JackE2eTest {
protected:
    CliOnJack() : JackE2eTest("tamrisk-cli-jack", ForDownloads()) {}
    void TearDown() override {
        // Only the server this test started, and only if it stopped it.
        if (stopped_) kill(server_->Pid(), SIGCONT);
        JackE2eTest::TearDown();
    }

    // The flasher's arguments for the device `name` and the file `file`.
    std::vector<std::string> FlashArgs(const std::string& name, const fs::path& file,
                                       std::vector<std::string> options = {}) const {
        std::vector<std::string> argv = FlasherFor(name, options);
        argv.push_back(file);
        return argv;
    }

    void StopServer() {
        ASSERT_GT(server_->Pid(), 0);
        ASSERT_EQ(kill(server_->Pid(), SIGSTOP), 0);
        stopped_ = true;
    }

    bool stopped_ = false;
};

TEST_F(CliOnJack, ASignalAtThePromptCancelsAtOnce) {
    // Silent devices: the prompt comes at the sixth tick, after 18 s.
    auto quietA = StartDevice("e2e-quiet-a", {"--silent-after", "0"});
    auto quietB = StartDevice("e2e-quiet-b", {"--silent-after", "0"});
    WriteFile(Path("fw.vtr"), MakeFirmware(200, 0x01, 0x00, 1));
    Child ctrlC(FlashArgs("e2e-quiet-a", Path("fw.vtr")), Child::OnTerminal{});
    Child term(FlashArgs("e2e-quiet-b", Path("fw.vtr")), Child::OnTerminal{});
    ASSERT_TRUE(ctrlC.WaitForTerminalText(kPrompt, 60s)) << ctrlC.TerminalText();
    ASSERT_TRUE(term.WaitForTerminalText(kPrompt, 30s)) << term.TerminalText();

    // At once, as a user sees it, takes milliseconds; the bounds leave room
    // for a sanitized build on a busy machine, and a program that ignored
    // the signal at the prompt would wait there for ever.
    const auto typed = Clock::now();
    ctrlC.Type("\x03");
    EXPECT_EQ(ctrlC.Wait(10s), 4) << ctrlC.TerminalText();
    std::printf("Ctrl-C at the prompt: exit after %.3f s\n", Since(typed));
    const auto sent = Clock::now();
    term.Signal(SIGTERM);
    EXPECT_EQ(term.Wait(10s), 4) << term.TerminalText();
    std::printf("SIGTERM at the prompt: exit after %.3f s\n", Since(sent));
    EXPECT_NE(ctrlC.TerminalText().find("Interrupted"), std::string::npos);
    for (auto* device : {quietA.get(), quietB.get()}) {
        device->Signal(SIGTERM);
        EXPECT_EQ(device->Wait(kExitBound), 0);
    }
}

TEST_F(CliOnJack, AStoppedServerHoldsNoProgramForEver) {
    // One flasher is interrupted mid-download, the other cancels after its
    // last retry; the device is told to stop. All while the server sleeps.
    auto paced = StartDevice("e2e-paced", {"--din", "--frames", Path("paced.frames")});
    auto quiet =
        StartDevice("e2e-hushed", {"--silent-after", "0", "--frames", Path("hushed.frames")});
    WriteFile(Path("big.vtr"), MakeFirmware(65536, 0x01, 0x00, 2));
    WriteFile(Path("small.vtr"), MakeFirmware(200, 0x01, 0x00, 3));
    Child interrupted(FlashArgs("e2e-paced", Path("big.vtr")), Path("int.out"), Path("int.err"));
    const auto started = Clock::now();
    Child cancelled(FlashArgs("e2e-hushed", Path("small.vtr"), {"--retries", "0"}),
                    Path("cancel.out"), Path("cancel.err"));
    ASSERT_TRUE(WaitForLines(Path("paced.frames"), 12, 20s));
    // Both flashers past their start, which needs the server: the second
    // has sent its request. A sanitized one on a busy machine can take
    // seconds to get there.
    ASSERT_TRUE(WaitForLines(Path("hushed.frames"), 1, kReadyBound));
    StopServer();
    if (HasFatalFailure()) return;

    const auto signalled = Clock::now();
    interrupted.Signal(SIGINT);
    paced->Signal(SIGTERM);
    // The device needs less time than the flasher: it is waited for first.
    EXPECT_NE(paced->Wait(kExitBound), -1) << "the device hung";
    std::printf("SIGTERM to the device with the server stopped: exit after %.3f s\n",
                Since(signalled));
    EXPECT_NE(ReadText(Path("e2e-paced.dev.err")).find(kUnanswered), std::string::npos);
    EXPECT_EQ(interrupted.Wait(20s), 5) << ReadText(Path("int.err"));
    std::printf("Ctrl-C with the server stopped: exit after %.3f s\n", Since(signalled));
    EXPECT_NE(ReadText(Path("int.err")).find(kUnanswered), std::string::npos)
        << ReadText(Path("int.err"));

    // Joining the sleeping server is given up on as well.
    const auto listed = Clock::now();
    Child list({FlashCliProgram(), "--list"}, Path("list.out"), Path("list.err"));
    EXPECT_EQ(list.Wait(30s), 5) << ReadText(Path("list.err"));
    std::printf("--list with the server stopped: exit after %.3f s\n", Since(listed));
    EXPECT_NE(ReadText(Path("list.err")).find(kUnanswered), std::string::npos);

    // The prompt's Cancel comes 18 s after the start.
    EXPECT_EQ(cancelled.Wait(60s), 5) << ReadText(Path("cancel.err"));
    std::printf(
        "Cancel after the last retry with the server stopped: exit %.3f s after the start\n",
        Since(started));
    EXPECT_NE(ReadText(Path("cancel.err")).find("Cancel\n"), std::string::npos);
    EXPECT_NE(ReadText(Path("cancel.err")).find(kUnanswered), std::string::npos);
}

TEST_F(CliOnJack, AnotherWriterIsNamedAndANameThatIsNoTextFlashes) {
    auto device = StartDevice("e2e-shared", {"--once"});
    auto other = StartDevice("e2e-other", {});
    Child connect({"/usr/bin/jack_connect", RunName("e2e-other") + ":midi_out",
                   RunName("e2e-shared") + ":midi_in"},
                  Path("connect.out"), Path("connect.err"));
    ASSERT_EQ(connect.Wait(30s), 0) << ReadText(Path("connect.err"));
    auto alone = StartDevice("e2e-alone", {"--once"});

    // 0xFF 0xFE: bytes that are no text in UTF-8.
    const Bytes file = MakeFirmware(32 + 40 * 64 + 5, 0x01, 0x00, 4);
    const fs::path odd = Path("fw-\xff\xfe.vtr");
    WriteFile(odd, file);
    Child shared(FlashArgs("e2e-shared", odd, {"--trace", Path("shared.trace")}),
                 Path("shared.out"), Path("shared.err"));
    Child single(FlashArgs("e2e-alone", odd, {"--trace", Path("alone.trace")}), Path("alone.out"),
                 Path("alone.err"));

    EXPECT_EQ(shared.Wait(60s), 0) << ReadText(Path("shared.err"));
    EXPECT_EQ(single.Wait(60s), 0) << ReadText(Path("alone.err"));
    EXPECT_EQ(ReadText(Path("shared.err")),
              texts::OtherWriterWarning(RunName("e2e-other") + ":midi_out") + "\n");
    EXPECT_NE(ReadText(Path("shared.trace"))
                  .find(trace_texts::kOtherWriter + RunName("e2e-other") + ":midi_out\n"),
              std::string::npos);
    EXPECT_EQ(ReadText(Path("alone.err")), "");
    EXPECT_EQ(ReadText(Path("alone.trace")).find(trace_texts::kOtherWriter), std::string::npos);

    for (auto* d : {device.get(), alone.get()}) EXPECT_EQ(d->Wait(kExitBound), 0);
    // A writer alone is no host: the device left as the flasher closed.
    EXPECT_EQ(LastEvent(Path("e2e-shared.dev.out"), "end").value("departure", ""), "no_host");
    EXPECT_EQ(ReadFile(Path("e2e-shared.img")), ExpectedImage(file));
    EXPECT_EQ(ReadFile(Path("e2e-alone.img")), ExpectedImage(file));
    other->Signal(SIGTERM);
    EXPECT_EQ(other->Wait(kExitBound), 0);
}

}  // namespace
}  // namespace tamrisk::e2e
