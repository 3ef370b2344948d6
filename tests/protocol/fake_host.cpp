/*
 * Plays the dialog, timer, ports and device around the protocol on a simulated clock, so that no
 * real time passes. ShowModal runs the test's script or RunDevice; replies go through Deliver into
 * the protocol, and the frames it sends in response are recorded for RunDevice to answer. When no
 * frame waits, RunDevice moves the clock to the next tick. endRequested_ stops that loop, while
 * afterEnd_ lasts until the next OpenInputPort, so that sends and timer starts after an end can be
 * counted.
 */
#include "tests/protocol/fake_host.h"

#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "tests/support/firmware_builder.h"

namespace tamrisk::testing {

std::optional<Bytes> ScriptedDevice::Answer(const Bytes& frame, std::size_t index) const {
    // Silence is decided before the frame is looked at. The index is the frame's place among those
    // sent since the records were cleared.
    if (silent && silent(frame, index)) return std::nullopt;
    if (frame.size() > 4 && frame[4] == 0x50) {
        return ProductInfo(circuitTypes[0], circuitTypes[1], circuitTypes[2]);
    }
    return Ack();
}

void FakeHost::Advance(std::int64_t ms) {
    const std::int64_t target = now + ms;
    // A tick may run a prompt whose script moves the clock on by itself.
    while (timerRunning && nextTick <= target) {
        now = nextTick;
        // The next tick is set before the protocol is called, because the protocol may stop and
        // restart the timer inside the tick, and that newer time must stand.
        nextTick += kPeriodMs;
        protocol->TimerTimer();
    }
    // A prompt script may already have moved the clock past the target; it is not turned back.
    if (now < target) now = target;
}

void FakeHost::Deliver(const Bytes& reply) {
    protocol->ProcessReply(reply.data(), static_cast<std::uint32_t>(reply.size()));
}

// Stops when the end is requested, when no frame waits and the timer is off, or after maxSteps,
// which bounds a protocol that would resend for ever.
void FakeHost::RunDevice(int maxSteps) {
    for (int step = 0; step < maxSteps && !endRequested_; ++step) {
        if (answered_ < frames.size()) {
            // Counted as answered before the reply is delivered, so a script that runs the device
            // again from inside the reply does not answer the same frame twice.
            const std::size_t index = answered_++;
            const Bytes frame = frames[index].bytes;
            if (auto reply = device.Answer(frame, index)) Deliver(*reply);
        } else if (timerRunning) {
            Advance(nextTick - now);
        } else {
            return;
        }
    }
}

// Unlike EndDownload this leaves endRequests alone, so a test can tell an end the protocol asked
// for from one that came from outside.
void FakeHost::Terminate() {
    endRequested_ = true;
    afterEnd_ = true;
}

// Clears what was recorded, not the situation: the clock, the scripts, the timer and the open
// ports stay as they are. answered_ is an index into frames, so the two must be reset together.
void FakeHost::ClearRecords() {
    statuses.clear();
    progressValues.clear();
    frames.clear();
    sendAttempts = 0;
    messages.clear();
    prompts.clear();
    traces.clear();
    dumps = 0;
    opened.clear();
    endRequests = 0;
    showModalCalls = 0;
    closingSteps = 0;
    modalLeftWithoutEnd = false;
    sentAfterEnd = timerOnAfterEnd = sentWhileClosed = timerOnWhileClosed = timerStarts = 0;
    nestedTooDeep = false;
    answered_ = 0;
}

void FakeHost::SetStatusText(const std::string& text) {
    statuses.push_back(text);
}

void FakeHost::SetProgressRange(std::int32_t maximum) {
    progress_.SetRange(maximum);
}

void FakeHost::SetProgress(std::int32_t value) {
    progress_.Set(value);
    // Records what the progress bar holds after taking the value, not the value passed in.
    progressValues.push_back(progress_.Value());
}

std::int32_t FakeHost::Progress() const {
    return progress_.Value();
}

void FakeHost::ShowMessage(const std::string& text) {
    messages.push_back(text);
    // A protocol that keeps answering inside its own messages would recurse
    // through the script for ever.
    if (messageDepth_ >= 4) {
        nestedTooDeep = true;
        return;
    }
    ++messageDepth_;
    if (onMessage) onMessage(text);
    --messageDepth_;
}

PromptAnswer FakeHost::AskRetryOrCancel() {
    prompts.push_back(now);
    const int index = static_cast<int>(prompts.size()) - 1;
    ++promptsOpen;
    // Cancel is the default, so an unscripted prompt leads to an end instead of another round of
    // resends.
    const PromptAnswer answer = onPrompt ? onPrompt(index) : PromptAnswer::Cancel;
    --promptsOpen;
    return answer;
}

void FakeHost::ClosePrompt() {
    promptCloses.push_back(now);
}

void FakeHost::EndDownload() {
    ++endRequests;
    endRequested_ = true;
    afterEnd_ = true;
}

void FakeHost::ShowModal() {
    ++showModalCalls;
    // An end requested before the showing does not count for it; the script or the device has to
    // bring a new one.
    endRequested_ = false;
    if (modal) {
        modal();
    } else {
        RunDevice();
    }
    // Like the dialog's loop: the closing step runs once the showing ends.
    if (!endRequested_) modalLeftWithoutEnd = true;
    protocol->RunClosingStep();
}

void FakeHost::TimerOn() {
    // Starting a running timer does not move its next tick. For a fresh period the timer has to be
    // stopped first.
    if (timerRunning) return;
    timerRunning = true;
    nextTick = now + kPeriodMs;
    ++timerStarts;
    if (afterEnd_) ++timerOnAfterEnd;
    if (!inputOpen_ && !outputOpen_) ++timerOnWhileClosed;
}

void FakeHost::TimerOff() {
    timerRunning = false;
}

bool FakeHost::SendFrame(const std::uint8_t* frame, std::int32_t length) {
    // Attempts include the refused sends, frames does not, so after a refusal the two numbers no
    // longer match.
    const std::size_t attempt = sendAttempts++;
    if (!outputOpen_) ++sentWhileClosed;
    if (afterEnd_) ++sentAfterEnd;
    if (sendSucceeds && !sendSucceeds(attempt)) {
        Trace("midiOutLongMsg: fake failure");
        // The message is shown before the failure is returned, so an onMessage script runs while
        // the protocol is still inside its send.
        ShowMessage(texts::kUnableToSendMessage);
        return false;
    }
    frames.push_back({Bytes(frame, frame + length), now});
    return true;
}

void FakeHost::OpenInputPort(std::int32_t inPort) {
    afterEnd_ = false;  // a new download has begun
    // A port left open by the last download cannot be opened again.
    if (failInputOpen || inputOpen_)
        throw SetupFailure(failInputOpen.value_or(texts::kCouldNotOpenInput));
    // Reached only when nothing was thrown, so a failed open leaves the port closed and
    // unrecorded.
    inputOpen_ = true;
    opened.push_back("in " + std::to_string(inPort));
}

void FakeHost::OpenOutputPort(std::int32_t outPort) {
    if (failOutputOpen || outputOpen_) {
        throw SetupFailure(failOutputOpen.value_or(texts::kCouldNotOpenOutput));
    }
    outputOpen_ = true;
    opened.push_back("out " + std::to_string(outPort));
}

void FakeHost::ClosePortsAndStopTimer() {
    ++closingSteps;
    inputOpen_ = false;
    outputOpen_ = false;
    timerRunning = false;
}

void FakeHost::Trace(std::string_view line) {
    traces.emplace_back(line);
}

void FakeHost::TraceHexDump(const std::uint8_t*, std::size_t) {
    ++dumps;
}

}  // namespace tamrisk::testing
