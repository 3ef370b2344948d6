/*
 * Shows a download either as one line redrawn in place or as plain lines. Status, Progress and
 * Silence update a snapshot; with updatingLine set, Draw renders it. Without it, status texts are
 * printed as lines spaced out in time, the newest held until it is due. Line and Prompt first
 * bring out a held text and close the open line or prompt, so that output keeps its order.
 */
#include "tools/flash_cli/terminal_view.h"

#include <chrono>

#include "tools/flash_cli/terminal.h"

namespace tamrisk::cli {
namespace {

// The steady clock does not follow changes to the system time, so intervals never come out
// negative.
std::int64_t MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Redrawing more often than this only costs the terminal time.
constexpr std::int64_t kRedrawMs = 100;

TerminalView::Options PlainOrUpdating(bool updatingLine) {
    TerminalView::Options options;
    options.updatingLine = updatingLine;
    return options;
}

}  // namespace

TerminalView::TerminalView(bool updatingLine) : TerminalView(PlainOrUpdating(updatingLine)) {}

TerminalView::TerminalView(Options options) : options_(std::move(options)) {
    // Without a clock from the caller, time counts from construction. This clock serves the held
    // texts and the rate; Draw reads MonotonicMs directly for its redraw limit.
    if (!options_.clock) {
        options_.clock = [start = MonotonicMs()] { return MonotonicMs() - start; };
    }
    // A held text shows once its second is over, even when nothing follows
    // it (a device that has stopped answering).
}

void TerminalView::Status(const std::string& text) {
    snapshot_.status = text;
    if (options_.updatingLine) {
        Draw(false);
    } else if (text != lastPlain_) {
        // A repeated message sets the same text again; one line is enough.
        lastPlain_ = text;
        PlainStatus(text);
    }
}

// Prints at once when verbose, for the first text, or when kPlainStatusMs has passed since the
// last one. Otherwise the text is held, and a newer one replaces it, so a burst shows only its
// latest.
void TerminalView::PlainStatus(const std::string& text) {
    const std::int64_t now = options_.clock();
    if (options_.verbose || !plainShown_ || now - plainShownAt_ >= kPlainStatusMs) {
        // Dropped before Line runs, or Line would print the older held text ahead of this one.
        holding_ = false;
        heldTimer_.Stop();
        plainShown_ = true;
        plainShownAt_ = now;
        Line(text);
        return;
    }
    held_ = text;
    if (!holding_) {
        holding_ = true;
        // Runs for what is left of the interval: of 1000 ms, a text arriving after 300 waits 700.
        // Later texts do not restart it, so a steady stream cannot put off the output.
        heldTimer_.Start(static_cast<int>(kPlainStatusMs - (now - plainShownAt_)));
    }
}

void TerminalView::ShowHeldStatus() {
    if (!holding_) return;
    // Must be cleared before Line, which calls back here while holding_ is set; otherwise the two
    // would recurse without end.
    holding_ = false;
    heldTimer_.Stop();
    plainShown_ = true;
    plainShownAt_ = options_.clock();
    Line(held_);
}

void TerminalView::Progress(std::int32_t value, std::int32_t maximum, std::int32_t currentBlock,
                            std::int32_t blockCount) {
    snapshot_.value = value;
    snapshot_.maximum = maximum;
    snapshot_.currentBlock = currentBlock;
    snapshot_.blockCount = blockCount;
    // The value runs three ahead of the acknowledged blocks: 15 means 12 blocks, or 768 bytes, and
    // anything up to 3 means none.
    const std::int64_t acknowledged = value - 3 > 0 ? value - 3 : 0;
    snapshot_.bytesDone = acknowledged * 64;
    if (currentBlock > 0 && (!timing_ || acknowledged != lastAcknowledged_)) {
        // The rate counts the blocks alone: not the wait for the ports, not
        // the product information, not a block the device was silent over.
        const std::int64_t now = options_.clock();
        // The first sample only sets the starting point. Going from 12 to 14 blocks in 31 ms adds
        // 128 bytes and 0.031 s; after a stall or a falling count nothing is added and measuring
        // restarts from here.
        if (timing_ && !stalled_ && acknowledged > lastAcknowledged_) {
            snapshot_.bytesTimed += (acknowledged - lastAcknowledged_) * 64;
            snapshot_.secondsTimed += static_cast<double>(now - lastAckAt_) / 1000.0;
        }
        timing_ = true;
        stalled_ = false;
        lastAckAt_ = now;
        lastAcknowledged_ = acknowledged;
    }
    // The final value is drawn despite the redraw limit, so the line does not stop short of its
    // end.
    if (options_.updatingLine) Draw(value >= maximum);
}

void TerminalView::Silence(int resends) {
    // Stays set until Progress sees the acknowledged count change. A Silence(0) in between does
    // not clear it, so the late block is kept out of the rate.
    if (resends > 0) stalled_ = true;
    if (resends == snapshot_.resend) return;
    snapshot_.resend = resends;
    if (options_.updatingLine) Draw(true);
}

void TerminalView::Draw(bool force) {
    const std::int64_t now = MonotonicMs();
    if (!force && drawnAt_ >= 0 && now - drawnAt_ < kRedrawMs) return;
    drawnAt_ = now;
    const std::string line = FormatProgressLine(snapshot_, TerminalWidth(options_.out));
    // The carriage return goes back to the line's start and the escape sequence clears what a
    // longer line left behind. No newline follows; lineOpen_ records that one is owed.
    std::fprintf(options_.out, "\r%s\033[K", line.c_str());
    std::fflush(options_.out);
    lineOpen_ = true;
}

void TerminalView::EndPrompt(bool answered) {
    if (!promptOpen_) return;
    promptOpen_ = false;
    if (answered) return;
    std::fputc('\n', options_.out);
    std::fflush(options_.out);
}

void TerminalView::EndUpdatingLine() {
    // A line of its own, not glued to a prompt left unanswered.
    EndPrompt(false);
    if (!lineOpen_) return;
    // Brings the line up to the latest snapshot, which the redraw limit may have held back, before
    // the newline leaves it standing.
    Draw(true);
    std::fputc('\n', options_.out);
    std::fflush(options_.out);
    lineOpen_ = false;
}

void TerminalView::Line(const std::string& text, bool error) {
    // What follows a held status text comes after it, as it happened.
    if (holding_) ShowHeldStatus();
    EndUpdatingLine();
    std::FILE* to = error ? options_.err : options_.out;
    std::fprintf(to, "%s\n", text.c_str());
    std::fflush(to);
}

void TerminalView::Reason(const std::string& text) {
    Line("  " + text, true);
}

void TerminalView::Prompt(const std::string& text) {
    if (holding_) ShowHeldStatus();
    EndUpdatingLine();
    std::fputs(text.c_str(), options_.out);
    // The prompt ends without a newline, so a line-buffered stream would not show it without this
    // flush.
    std::fflush(options_.out);
    promptOpen_ = true;
}

void TerminalView::AutomaticAnswer(const std::string& prompt, int retry, int retries) {
    Line(prompt, true);
    if (retry > 0) {
        Line("Retry (" + std::to_string(retry) + " of " + std::to_string(retries) + ")", true);
    } else {
        Line("Cancel", true);
    }
}

static std::string Hex(int byte) {
    char text[8];
    // The mask keeps the output to two digits; -1 prints as 0xFF.
    std::snprintf(text, sizeof text, "0x%02X", byte & 0xFF);
    return text;
}

void TerminalView::Probed(const ProbeReport& report) {
    if (!report.replied) {
        Line("No reply from the device", true);
        return;
    }
    Line("Circuit types: " + Hex(report.circuitTypes[0]) + " " + Hex(report.circuitTypes[1]) + " " +
         Hex(report.circuitTypes[2]) + " (reply bytes 5, 6, 7)");
    if (!report.withFile) return;
    // The three circuit types are reply bytes 5 to 7, so position 6 reads index 1; the position
    // must lie in that range.
    const std::string reported = Hex(report.circuitTypes[report.position - 5]);
    const std::string file = "the file's CircuitType " + Hex(report.fileCircuitType) +
                             ", read at position " + std::to_string(report.position);
    if (report.matches)
        Line("Matches " + file);
    else
        Line("Does not match " + file + ": the device reports " + reported, true);
}

// Brings out a text still waiting for its timer and leaves the cursor on a fresh line.
void TerminalView::Exit(int /*code*/) {
    if (holding_) ShowHeldStatus();
    EndUpdatingLine();
}

}  // namespace tamrisk::cli
