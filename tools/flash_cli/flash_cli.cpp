#include "tools/flash_cli/flash_cli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/user_texts.h"

namespace tamrisk::cli {
namespace {

constexpr unsigned kDrainTimeoutMs = 2000;

// The window's prompt, title and text, on one line.
std::string Hex(int byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte & 0xFF);
    return text;
}

std::string TimeoutLine() {
    return std::string(texts::kTimeoutTitle) + ": " + texts::kTimeoutText;
}

}  // namespace

int ExitCodeFor(Ending ending) {
    switch (ending) {
        case Ending::Complete:
        case Ending::Answered:
            return kExitComplete;
        case Ending::Mismatch:
            return kExitMismatch;
        case Ending::SendFailed:
        case Ending::BufferFailed:
            return kExitSendFailure;
        case Ending::SetupFailed:
            return kExitSetupFailure;
        case Ending::Cancelled:
        case Ending::TimedOut:  // also a probe without a reply
        case Ending::None:
            return kExitCancelled;
    }
    return kExitCancelled;
}

FlashCli::FlashCli(CliView& view, bool interactive, int retries)
    : view_(view), interactive_(interactive), retriesLeft_(retries), retries_(retries) {
    // The process exits after the download: the last frames must leave first.
    runner_.DrainBeforeClosing(kDrainTimeoutMs);
}

void FlashCli::Interrupt() {
    // An open time-out prompt is answered Cancel; the end asked for below
    // then stands whatever it returns.
    stdin_.Interrupt();
    runner_.CancelDownload();
}

void FlashCli::SetStatusText(const std::string& text) {
    // A sender sets its text again at each resend: the silent ticks so far
    // tell the view whether the device has stopped answering.
    view_.Silence(runner_.Protocol().TimeoutCount());
    view_.Status(text);
}

Ending FlashCli::Download(std::int32_t inPort, std::int32_t outPort, const std::string& fileName) {
    fileName_ = fileName;
    fileShown_ = false;
    return runner_.StartDownload(inPort, outPort, fileName);
}

Ending FlashCli::Probe(std::int32_t inPort, std::int32_t outPort, const std::string& fileName) {
    fileName_ = fileName;
    fileShown_ = fileName.empty();
    const Ending ending = runner_.StartProbe(inPort, outPort, fileName);
    const DownloadProtocol& protocol = runner_.Protocol();
    ProbeReport report;
    report.replied = ending == Ending::Answered || ending == Ending::Mismatch;
    if (report.replied) {
        std::copy(protocol.ProbedCircuitTypes(), protocol.ProbedCircuitTypes() + 3,
                  report.circuitTypes);
    }
    const FirmwareImage& image = protocol.Image();
    report.withFile = image.FileData() != nullptr;
    report.position = CircuitTypePosition(image.InitCommand());
    report.fileCircuitType = image.CircuitType();
    report.matches = ending == Ending::Answered && report.withFile;
    // An interrupt is no finding.
    if (ending != Ending::Cancelled && ending != Ending::None) view_.Probed(report);
    return ending;
}

void FlashCli::SetProgressRange(std::int32_t /*maximum*/) {
    // The range is set once the file has loaded and passed its checks.
    if (!fileShown_) {
        fileShown_ = true;
        const FirmwareImage& image = runner_.Protocol().Image();
        view_.FileChecked({fileName_, image.FileSize(), image.BlockCount(), image.InitCommand(),
                           image.CircuitType()});
    }
    SetProgress(runner_.Progress());
}

void FlashCli::SetProgress(std::int32_t value) {
    const DownloadProtocol& p = runner_.Protocol();
    const std::int32_t block =
        p.State() == dsBlocks ? std::min(p.CurrentBlock(), p.BlockCount()) : 0;
    view_.Silence(p.TimeoutCount());
    view_.Progress(value, runner_.ProgressMaximum(), block, p.BlockCount());
}

void FlashCli::ShowMessage(const std::string& text) {
    // The protocol decides a completion before it shows the message; every
    // other message reports a failure.
    const DownloadProtocol& protocol = runner_.Protocol();
    view_.Message(text, protocol.HowItEnded() != Ending::Complete);
    if (protocol.HowItEnded() == Ending::Mismatch) {
        const FirmwareImage& image = protocol.Image();
        const int position = CircuitTypePosition(image.InitCommand());
        view_.Reason("the device reports circuit type " +
                     Hex(protocol.ProbedCircuitTypes()[position - 5]) + " (reply byte " +
                     std::to_string(position) + "); the file names " + Hex(image.CircuitType()));
    } else if (text == texts::kUnableToSendMessage || text == texts::kUnableToPrepareHeader) {
        std::string reason = outputName_.empty() ? std::string("the output port")
                                                 : "the output port \"" + outputName_ + "\"";
        const std::string& error = runner_.Ports().SendErrorText();
        if (!error.empty()) reason += ": " + error;
        view_.Reason(reason);
    }
}

PromptAnswer FlashCli::AskRetryOrCancel() {
    if (!interactive_) {
        const std::string prompt = TimeoutLine();
        if (retriesLeft_ > 0) {
            --retriesLeft_;
            view_.AutomaticAnswer(prompt, retries_ - retriesLeft_, retries_);
            return PromptAnswer::Retry;
        }
        view_.AutomaticAnswer(prompt, 0, retries_);
        return PromptAnswer::Cancel;
    }
    stdin_.DiscardTypedAhead();
    for (;;) {
        view_.Prompt(TimeoutLine() + ". Retry or Cancel? [r/c] ");
        std::string answer;
        const LineReader::Read read = stdin_.ReadLine(answer);
        // A closed prompt has ended its line already, and its answer is not
        // used.
        if (read == LineReader::Read::Closed) return PromptAnswer::Cancel;
        view_.EndPrompt(read == LineReader::Read::Line);
        if (read == LineReader::Read::Ended) return PromptAnswer::Cancel;
        std::transform(answer.begin(), answer.end(), answer.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (answer == "r" || answer == "retry") return PromptAnswer::Retry;
        if (answer == "c" || answer == "cancel") return PromptAnswer::Cancel;
    }
}

void FlashCli::ClosePrompt() {
    view_.EndPrompt(false);
    stdin_.CloseWaits();
}

void FlashCli::OutputOpened() {
    for (const std::string& writer : runner_.Ports().OtherWriters()) {
        view_.Line(texts::OtherWriterWarning(writer), true);
    }
}

}  // namespace tamrisk::cli
