// Reads lines from a descriptor (standard input) inside a nested event
// loop, so that replies and timer ticks go on being handled while it waits.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tamrisk::cli {

class EventLoop;
class InputChunks;

class LineReader {
public:
    enum class Read {
        Line,    // a line was read
        Ended,   // the end of input, or Interrupt()
        Closed,  // CloseWaits() ended this wait: nothing was read for it
    };

    explicit LineReader(int fd);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // One line without its line end. Calls made while another waits (a
    // nested prompt) take the next line first.
    Read ReadLine(std::string& line);
    // On a terminal, forgets what was typed before now: keys pressed while
    // no question was asked answer none.
    void DiscardTypedAhead();
    // Ends every wait now going on without a line; later calls wait anew.
    void CloseWaits();
    // Ends every wait at once, as if input had ended; later calls return
    // Ended without waiting.
    void Interrupt();

private:
    struct Wait {
        EventLoop* loop;
        bool closed;
    };

    void OnChunk(const char* bytes, std::size_t count);
    bool TakeLine(std::string& line);

    int fd_;
    std::unique_ptr<InputChunks> notifier_;
    std::string buffer_;
    bool ended_ = false;
    bool interrupted_ = false;
    std::vector<Wait*> waiting_;
};

}  // namespace tamrisk::cli
