#include "engine/download_protocol.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "trace/trace_texts.h"

namespace tamrisk {

Ending DownloadProtocol::StartDownload(std::int32_t inPort, std::int32_t outPort,
                                       const std::string& fileName) {
    probe_ = false;
    return Start(inPort, outPort, fileName);
}

Ending DownloadProtocol::StartProbe(std::int32_t inPort, std::int32_t outPort,
                                    const std::string& fileName) {
    probe_ = true;
    return Start(inPort, outPort, fileName);
}

Ending DownloadProtocol::Start(std::int32_t inPort, std::int32_t outPort,
                               const std::string& fileName) {
    State_ = dsIdle;
    TimeoutCount_ = 0;
    open_ = false;
    ending_ = false;
    howItEnded_ = Ending::None;
    counts_ = {};

    std::fill(std::begin(probed_), std::end(probed_), std::uint8_t{0});
    try {
        // A failure leaves with nothing opened; a probe may go without a file.
        if (probe_ && fileName.empty())
            image_.Release();
        else
            image_.LoadFile(fileName);
    } catch (const SetupFailure&) {
        howItEnded_ = Ending::SetupFailed;
        throw;
    }
    BlockCount_ = image_.BlockCount();
    host_.SetProgressRange(BlockCount_ + 3);
    host_.SetProgress(0);
    State_ = dsProductInfo;

    open_ = true;
    try {
        host_.OpenInputPort(inPort);
        host_.OpenOutputPort(outPort);
    } catch (...) {
        // The input port may be open already; nothing may stay open.
        howItEnded_ = Ending::SetupFailed;
        RunClosingStep();
        throw;
    }

    // A first send that ended the download has shown its failure already; the
    // showing would forget that end, so it is not shown at all.
    if (RequestProductInfo() && !ending_) {
        host_.ShowModal();
    }
    if (open_) {
        RunClosingStep();
    }
    return howItEnded_;
}

void DownloadProtocol::ProcessReply(const std::uint8_t* bytes, std::uint32_t count) {
    if (bytes == nullptr || count == 0) {
        return;
    }
    if (!Active()) {
        // Still traced so the trace shows what came, but a finished download
        // neither restarts its timer nor answers.
        host_.TraceHexDump(bytes, count);
        return;
    }
    if (!IsDeviceFrame(bytes, count)) {
        // Another sender's message or a piece of one answers nothing: it
        // neither restarts the time-out nor sends anything again.
        host_.TraceHexDump(bytes, count);
        host_.Trace(trace_texts::kNotTheDevicesFrame);
        ++counts_.repliesIgnored;
        return;
    }
    RestartTimeout();
    host_.TraceHexDump(bytes, count);

    switch (CheckReply(bytes, count)) {
        case rcTooShort:
            host_.Trace(trace_texts::kTooLittleData);
            ++counts_.repliesIgnored;
            return;
        case rcBadChecksum:
            host_.Trace(trace_texts::kChecksumError);
            ++counts_.checksumErrors;
            ResendCurrent();
            return;
        case rcValid:
            break;
    }

    switch (State_) {
        case dsProductInfo:
            HandleProductInfoReply(bytes);
            break;
        case dsInitialize:
            HandleInitializeReply(bytes);
            break;
        case dsBlocks:
            HandleBlockReply(bytes);
            break;
        case dsIdle:
            break;
    }
}

void DownloadProtocol::TimerTimer() {
    if (!Active()) {
        host_.TimerOff();
        return;
    }
    ++TimeoutCount_;
    if (TimeoutCount_ <= kTimeoutResends) {
        ResendCurrent();
        return;
    }
    if (probe_) {
        // A probe asks nobody: no reply after the resends is its answer.
        EndDownload(Ending::TimedOut);
        return;
    }

    host_.TimerOff();
    const unsigned movedOn = movedOn_;
    ++promptsOpen_;
    const PromptAnswer answer = host_.AskRetryOrCancel();
    if (promptsOpen_ > 0) --promptsOpen_;  // zero once the prompts were closed
    // Replies and ticks were handled while the prompt was open; an end decided
    // meanwhile stands, and a reply accepted meanwhile has restarted the
    // time-out, whatever the answer.
    if (!Active() || movedOn_ != movedOn) {
        return;
    }
    if (answer == PromptAnswer::Retry) {
        TimeoutCount_ = 0;
        host_.TimerOn();
        ResendCurrent();
    } else {
        EndDownload(Ending::TimedOut);
    }
}

void DownloadProtocol::EndDownload(Ending why) {
    if (!open_) {
        return;
    }
    Record(why);
    ending_ = true;
    host_.TimerOff();
    if (promptsOpen_ > 0) {
        promptsOpen_ = 0;
        host_.Trace(trace_texts::kPromptClosedDownloadEnded);
        host_.ClosePrompt();
    }
    host_.EndDownload();
}

void DownloadProtocol::RunClosingStep() {
    host_.ClosePortsAndStopTimer();
    open_ = false;
}

bool DownloadProtocol::RequestProductInfo() {
    if (!Active()) {
        return false;
    }
    host_.SetStatusText(texts::kRequestingProductInfo);
    return SendSysEx(cmdProductInfo, 0, nullptr, 0);
}

bool DownloadProtocol::SendInitialize() {
    if (!Active()) {
        return false;
    }
    host_.SetStatusText(texts::kInitializingDownload);
    return SendSysEx(image_.InitCommand(), BlockCount_, nullptr, 0);
}

bool DownloadProtocol::SendBlock() {
    if (!Active()) {
        return false;
    }
    // Only blocks the image holds are ever built.
    if (CurrentBlock_ < 1 || CurrentBlock_ > BlockCount_ ||
        !image_.BlockData(CurrentBlock_, blockData_)) {
        return false;
    }
    host_.SetStatusText(texts::DownloadingBlock(CurrentBlock_, BlockCount_));
    return SendSysEx(cmdBlock, CurrentBlock_, blockData_, kBlockDataSize);
}

bool DownloadProtocol::SendSysEx(std::uint8_t command, std::int32_t value, const std::uint8_t* data,
                                 int count) {
    if (!Active()) {
        return false;
    }
    const int length =
        BuildFrame(OutBuffer_, command, static_cast<std::uint32_t>(value), data, count);
    if (host_.SendFrame(OutBuffer_.data(), length)) {
        ++counts_.framesSent;
        if (Active()) {
            host_.TimerOn();
        }
        return true;
    }
    // The host has traced and shown the failure (and handled whatever came
    // while its message was open).
    EndDownload(Ending::SendFailed);
    return false;
}

void DownloadProtocol::ResendCurrent() {
    const std::uint32_t sentBefore = counts_.framesSent;
    switch (State_) {
        case dsProductInfo:
            RequestProductInfo();
            break;
        case dsInitialize:
            SendInitialize();
            break;
        case dsBlocks:
            SendBlock();
            break;
        case dsIdle:
            break;
    }
    counts_.resends += counts_.framesSent - sentBefore;
}

void DownloadProtocol::RestartTimeout() {
    TimeoutCount_ = 0;
    host_.TimerOff();
    host_.TimerOn();
}

void DownloadProtocol::HandleProductInfoReply(const std::uint8_t* bytes) {
    if (bytes[4] != rspProductInfo) {
        return;
    }
    MovedOn();
    std::copy(bytes + 5, bytes + 8, probed_);
    if (probe_) {
        const bool withFile = image_.FileData() != nullptr;
        EndDownload(!withFile || CircuitTypeMatches(bytes) ? Ending::Answered : Ending::Mismatch);
        return;
    }
    if (CircuitTypeMatches(bytes)) {
        host_.SetProgress(host_.Progress() + 2);
        State_ = dsInitialize;
        SendInitialize();
    } else {
        FinishWithMessage(Ending::Mismatch, texts::kCircuitMismatch);
    }
}

bool DownloadProtocol::CircuitTypeMatches(const std::uint8_t* reply) const {
    return ReplyCircuitType(reply, image_.InitCommand()) == image_.CircuitType();
}

void DownloadProtocol::HandleInitializeReply(const std::uint8_t* bytes) {
    if (bytes[4] != rspAck) {
        return;
    }
    MovedOn();
    CurrentBlock_ = 1;
    host_.SetProgress(host_.Progress() + 1);
    State_ = dsBlocks;
    SendBlockOrFinish();
}

void DownloadProtocol::HandleBlockReply(const std::uint8_t* bytes) {
    if (bytes[4] != rspAck) {
        return;
    }
    MovedOn();
    host_.SetProgress(host_.Progress() + 1);
    ++CurrentBlock_;
    SendBlockOrFinish();
}

void DownloadProtocol::MovedOn() {
    ++movedOn_;
    if (promptsOpen_ == 0) {
        return;
    }
    // Closed before the reply is acted on, so that no message the reply
    // brings (the completion) shows over a prompt that asks nothing more.
    promptsOpen_ = 0;
    host_.Trace(trace_texts::kPromptClosedDeviceAnswered);
    host_.ClosePrompt();
}

void DownloadProtocol::SendBlockOrFinish() {
    if (CurrentBlock_ > BlockCount_) {
        FinishWithMessage(Ending::Complete, texts::kDownloadComplete);
    } else {
        SendBlock();
    }
}

void DownloadProtocol::FinishWithMessage(Ending ending, const std::string& text) {
    Record(ending);
    ending_ = true;
    host_.TimerOff();
    host_.ShowMessage(text);
    EndDownload();
}

void DownloadProtocol::Record(Ending ending) {
    // The first end decided stands: an end asked for later (Cancel while the
    // closing message is open) does not change how the download ended.
    if (howItEnded_ == Ending::None) howItEnded_ = ending;
}

}  // namespace tamrisk
