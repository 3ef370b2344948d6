#include "tools/flash_cli/terminal_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace tamrisk::cli {
namespace {

int TerminalWidth() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col - 1;
    return 79;
}

// Redrawing more often than this only costs the terminal time.
constexpr qint64 kRedrawMs = 100;

}  // namespace

TerminalView::TerminalView(bool updatingLine) : updating_(updatingLine) {}

void TerminalView::Status(const std::string& text) {
    snapshot_.status = text;
    if (updating_) {
        Draw(false);
    } else if (text != lastPlain_) {
        // A repeated message sets the same text again; one line is enough.
        lastPlain_ = text;
        Line(text);
    }
}

void TerminalView::Progress(std::int32_t value, std::int32_t maximum, std::int32_t currentBlock,
                            std::int32_t blockCount) {
    if (currentBlock > 0 && !sinceBlocks_.isValid()) sinceBlocks_.start();
    snapshot_.value = value;
    snapshot_.maximum = maximum;
    snapshot_.currentBlock = currentBlock;
    snapshot_.blockCount = blockCount;
    const std::int32_t acknowledged = value - 3 > 0 ? value - 3 : 0;
    snapshot_.bytesDone = std::int64_t{acknowledged} * 64;
    snapshot_.seconds = sinceBlocks_.isValid() ? sinceBlocks_.elapsed() / 1000.0 : 0.0;
    if (updating_) Draw(value >= maximum);
}

void TerminalView::Draw(bool force) {
    if (!force && sinceDrawn_.isValid() && sinceDrawn_.elapsed() < kRedrawMs) return;
    sinceDrawn_.start();
    const std::string line = FormatProgressLine(snapshot_, TerminalWidth());
    std::fprintf(stdout, "\r%s\033[K", line.c_str());
    std::fflush(stdout);
    lineOpen_ = true;
}

void TerminalView::EndPrompt(bool answered) {
    if (!promptOpen_) return;
    promptOpen_ = false;
    if (answered) return;
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void TerminalView::EndUpdatingLine() {
    // A line of its own, not glued to a prompt left unanswered.
    EndPrompt(false);
    if (!lineOpen_) return;
    Draw(true);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    lineOpen_ = false;
}

void TerminalView::Line(const std::string& text, bool error) {
    EndUpdatingLine();
    std::FILE* to = error ? stderr : stdout;
    std::fprintf(to, "%s\n", text.c_str());
    std::fflush(to);
}

void TerminalView::Prompt(const std::string& text) {
    EndUpdatingLine();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    promptOpen_ = true;
}

}  // namespace tamrisk::cli
