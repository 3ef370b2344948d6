#include "tools/flash_cli/line_reader.h"

#include <termios.h>
#include <unistd.h>

#include <QEventLoop>
#include <cerrno>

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
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { OnReadable(); });
    }
    notifier_->setEnabled(true);
    QEventLoop loop;
    Wait wait{&loop, false};
    waiting_.push_back(&wait);
    loop.exec();
    waiting_.pop_back();
    if (waiting_.empty() && notifier_) notifier_->setEnabled(false);
    if (wait.closed) return Read::Closed;
    return ReadLine(line);
}

void LineReader::DiscardTypedAhead() {
    if (!waiting_.empty() || isatty(fd_) == 0) return;
    tcflush(fd_, TCIFLUSH);
    buffer_.clear();
}

void LineReader::CloseWaits() {
    for (Wait* wait : waiting_) {
        wait->closed = true;
        wait->loop->quit();
    }
}

void LineReader::Interrupt() {
    interrupted_ = true;
    if (notifier_) notifier_->setEnabled(false);
    for (Wait* wait : waiting_) wait->loop->quit();
}

void LineReader::OnReadable() {
    char chunk[512];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        ended_ = true;
        notifier_->setEnabled(false);
        for (Wait* wait : waiting_) wait->loop->quit();
        return;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    // The innermost prompt gets the line; the ones around it wait on.
    if (buffer_.find('\n') != std::string::npos && !waiting_.empty()) waiting_.back()->loop->quit();
}

}  // namespace tamrisk::cli
