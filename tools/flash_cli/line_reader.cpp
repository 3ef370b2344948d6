/*
 * Hands out one line for each ReadLine and keeps whatever arrived beyond it in buffer_. Without a
 * whole line there, ReadLine puts a Wait on waiting_ and runs a nested loop until OnChunk,
 * CloseWaits or Interrupt quits it. Calls can nest, so waiting_ is a stack with the innermost wait
 * last.
 */
#include "tools/flash_cli/line_reader.h"

#include "tools/flash_cli/host_events.h"
#include "tools/flash_cli/terminal.h"

namespace tamrisk::cli {

LineReader::LineReader(int fd) : fd_(fd) {}

LineReader::~LineReader() = default;

bool LineReader::TakeLine(std::string& line) {
    const std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) return false;
    line = buffer_.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    buffer_.erase(0, end + 1);
    return true;
}

LineReader::Read LineReader::ReadLine(std::string& line) {
    if (interrupted_) return Read::Ended;
    if (TakeLine(line)) return Read::Line;
    if (ended_) {
        // What is left without a line end still counts as a line.
        if (buffer_.empty()) return Read::Ended;
        line.swap(buffer_);
        buffer_.clear();
        return Read::Line;
    }
    if (!notifier_) {
        notifier_ = std::make_unique<InputChunks>(
            fd_, [this](const char* bytes, std::size_t count) { OnChunk(bytes, count); });
    }
    notifier_->SetEnabled(true);
    EventLoop loop;
    Wait wait{&loop, false};
    waiting_.push_back(&wait);
    loop.Run();
    waiting_.pop_back();
    // Only the outermost wait turns reading off; a nested one returning must leave it on for those
    // around it.
    if (waiting_.empty() && notifier_) notifier_->SetEnabled(false);
    // Looked at before the buffer, so a closed wait leaves any line there for the next call.
    if (wait.closed) return Read::Closed;
    // Starts over, since the wake may mean a line, the end of input or an interrupt.
    return ReadLine(line);
}

void LineReader::DiscardTypedAhead() {
    if (!waiting_.empty() || !IsTerminal(fd_)) return;
    DiscardTerminalInput(fd_);
    buffer_.clear();
}

void LineReader::CloseWaits() {
    for (Wait* wait : waiting_) {
        wait->closed = true;
        // Quit only marks the loop; nested ones return from the innermost outwards.
        wait->loop->Quit();
    }
}

void LineReader::Interrupt() {
    interrupted_ = true;
    if (notifier_) notifier_->SetEnabled(false);
    for (Wait* wait : waiting_) wait->loop->Quit();
}

void LineReader::OnChunk(const char* bytes, std::size_t count) {
    if (count == 0) {
        ended_ = true;
        notifier_->SetEnabled(false);
        for (Wait* wait : waiting_) wait->loop->Quit();
        return;
    }
    buffer_.append(bytes, count);
    // The innermost prompt gets the line; the ones around it wait on.
    if (buffer_.find('\n') != std::string::npos && !waiting_.empty()) waiting_.back()->loop->Quit();
}

}  // namespace tamrisk::cli
