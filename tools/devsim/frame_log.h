// A file with one line per received message: its bytes in upper-case hex,
// separated by blanks, so tests can compare them with literal frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tamrisk::devsim {

std::string HexLine(const std::uint8_t* bytes, std::size_t n);

class FrameLog {
public:
    FrameLog() = default;
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // False with errno set when the file cannot be made.
    bool Open(const std::string& path);
    // Each line is flushed, so what a killed device received is on record.
    void Write(const std::uint8_t* bytes, std::size_t n);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace tamrisk::devsim
