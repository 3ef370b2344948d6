// The command-line flasher's time-out prompt on standard input (here a
// pipe): the answer typed, the end of input, and an end of the download
// that comes while the prompt waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "midi/mm/backends/loopback/loopback_backend.h"
#include "midi/mm/midi_backend.h"
#include "tests/support/loopback_device_fixture.h"
#include "tools/flash_cli/exit_codes.h"
#include "tools/flash_cli/flash_cli.h"
#include "tools/flash_cli/terminal_view.h"
#include "trace/debug_trace.h"

namespace tamrisk::cli {
namespace {

using testing::ProductInfo;

constexpr char kPrompt[] = "Retry or Cancel? [r/c] ";

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++count;
    return count;
}

class CliPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        device_->answering = false;
        backend_ = std::make_shared<mm::LoopbackBackend>(device_);
        mm::SetBackends({backend_});
        file_ = testing::MakeFirmware(dir_, "fw.vtf");
        // The prompt reads descriptor 0: a pipe the test writes the answers to.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        savedStdin_ = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
        answers_ = fds[1];
    }
    void TearDown() override {
        EndInput();
        dup2(savedStdin_, 0);
        close(savedStdin_);
        mm::SetBackends({});
    }

    void Answer(const std::string& text) {
        ASSERT_EQ(write(answers_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What the program left unread on its standard input.
    std::string Unread() {
        EndInput();
        std::string rest;
        char chunk[64];
        ssize_t n;
        while ((n = read(0, chunk, sizeof chunk)) > 0)
            rest.append(chunk, static_cast<std::size_t>(n));
        return rest;
    }
    void EndInput() {
        if (answers_ >= 0) close(answers_);
        answers_ = -1;
    }

    // One interactive download; `onPrompt` runs each time a prompt is open
    // (the download waits with its timer off) and finds it waiting. Returns
    // the exit code.
    int Flash(std::function<void(FlashCli&)> onPrompt = {}) {
        TerminalView view(false);
        FlashCli cli(view, true, 0);
        cli.Runner().SetRetryPeriodForTesting(20);
        bool open = false;
        QTimer watch;
        watch.setInterval(2);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const bool nowOpen = cli.Runner().Showing() && !cli.Runner().TimerActive() &&
                                 cli.HowItEnded() == Ending::None;
            const bool opened = nowOpen && !open;
            open = nowOpen;  // before onPrompt, whose waiting runs this again
            if (opened) {
                ++prompts_;
                if (onPrompt) onPrompt(cli);
            }
        });
        watch.start();
        ::testing::internal::CaptureStdout();
        cli.Download(0, 0, file_);
        out_ = ::testing::internal::GetCapturedStdout();
        return ExitCodeFor(cli.HowItEnded());
    }

    std::shared_ptr<testing::ScriptedDevice> device_ = std::make_shared<testing::ScriptedDevice>();
    std::shared_ptr<mm::LoopbackBackend> backend_;
    int prompts_ = 0;
    std::string out_;

private:
    QTemporaryDir dir_;
    std::string file_;
    int savedStdin_ = -1;
    int answers_ = -1;
    ScopedTraceSink quiet_{[](std::string_view) {}};
};

TEST_F(CliPrompt, RetryTypedResendsAndTheEndOfInputCancels) {
    Answer("R\n");
    EndInput();
    EXPECT_EQ(Flash(), kExitCancelled);
    // The request, five resends, the retry and five more resends.
    EXPECT_EQ(device_->received.load(), 12);
    EXPECT_EQ(Count(out_, kPrompt), 2u) << out_;
}

TEST_F(CliPrompt, AnAnswerOtherThanROrCAsksAgain) {
    Answer("\nyes\n  \nC\n");
    EXPECT_EQ(Flash(), kExitCancelled);
    EXPECT_EQ(device_->received.load(), 6);
    EXPECT_EQ(Count(out_, kPrompt), 4u) << out_;
}

// The device answers while the prompt waits: the prompt closes by itself,
// reads nothing more, and the program goes on to the end of the download.
TEST_F(CliPrompt, AReplyWhileThePromptWaitsClosesItAndTheDownloadGoesOn) {
    const int code = Flash([&](FlashCli& cli) {
        device_->answering = true;
        const testing::Bytes reply = ProductInfo(0x11, 0x22, 0x33);
        backend_->Send(reply.data(), reply.size());
        EXPECT_TRUE(testing::SpinUntil([&] { return cli.HowItEnded() != Ending::None; }));
        // Typed once the prompt has gone: it answers nothing.
        Answer("c\n");
    });
    EXPECT_EQ(code, kExitComplete);
    EXPECT_EQ(prompts_, 1);
    EXPECT_NE(out_.find("Download Complete!"), std::string::npos) << out_;
    EXPECT_EQ(Unread(), "c\n");
}

// The first ending decides: a reply that ends the download while the prompt
// waits stands whatever is answered afterwards.
class EndWhilePromptOpen : public CliPrompt, public ::testing::WithParamInterface<const char*> {};

TEST_P(EndWhilePromptOpen, TheEarlierEndingGivesTheExitCode) {
    const int code = Flash([&](FlashCli& cli) {
        // The device reports another circuit type at last (0x44 at position 6).
        const testing::Bytes late = ProductInfo(0x11, 0x44, 0x33);
        backend_->Send(late.data(), late.size());
        EXPECT_TRUE(testing::SpinUntil([&] { return cli.HowItEnded() != Ending::None; }));
        EXPECT_EQ(cli.HowItEnded(), Ending::Mismatch);
        Answer(GetParam());
    });
    EXPECT_EQ(code, kExitMismatch);
    EXPECT_EQ(prompts_, 1);
    EXPECT_EQ(device_->received.load(), 6);  // nothing sent after the answer
}

INSTANTIATE_TEST_SUITE_P(Answers, EndWhilePromptOpen, ::testing::Values("r\n", "c\n"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Retry" : "Cancel");
                         });

}  // namespace
}  // namespace tamrisk::cli
