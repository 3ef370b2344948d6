// Reads lines from a descriptor (standard input) inside a nested event
// loop, so that replies and timer ticks go on being handled while it waits.
#pragma once

#include <QSocketNotifier>
#include <memory>
#include <string>
#include <vector>

class QEventLoop;

namespace tamrisk::cli {

class LineReader {
public:
    explicit LineReader(int fd);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // One line without its line end; false at the end of input. Calls made
    // while another waits (a nested prompt) take the next line first.
    bool ReadLine(std::string& line);
    // Ends every wait at once, as if input had ended; later calls return
    // false without waiting.
    void Interrupt();

private:
    void OnReadable();
    bool TakeLine(std::string& line);

    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::string buffer_;
    bool ended_ = false;
    bool interrupted_ = false;
    std::vector<QEventLoop*> waiting_;
};

}  // namespace tamrisk::cli
