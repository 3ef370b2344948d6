// The default sink on POSIX systems (standard error) and errno's texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/engine_test_support.h"
#include "trace/debug_trace.h"

namespace tamrisk {
namespace {

using testing::ScratchDir;

// Points standard error at a file while it lives.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& fileName) : saved_(::dup(STDERR_FILENO)) {
        const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

std::string ReadAll(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DebugTrace, DefaultSinkWritesLinesToStandardError) {
    ScratchDir dir;
    const std::string log = dir.Path("stderr.txt");
    const std::string longLine(5000, 'x');
    {
        StderrToFile redirect(log);
        // An empty sink stands for standard error.
        const TraceSink previous = SetTraceSink(TraceSink());
        DebugTrace("CreateFile: No such file or directory");
        DebugTrace(longLine);
        SetTraceSink(previous);
    }
    EXPECT_EQ(ReadAll(log), "CreateFile: No such file or directory\n" + longLine + "\n");
}

// Short lines are built on the stack, longer ones on the heap: each length
// at the edge comes out whole, with its line end (and, under the sanitizer
// build, without writing past the stack buffer).
TEST(DebugTrace, LinesAtTheStackBufferEdgeComeOutWhole) {
    ScratchDir dir;
    const std::string log = dir.Path("stderr.txt");
    std::string expected;
    {
        StderrToFile redirect(log);
        const TraceSink previous = SetTraceSink(TraceSink());
        for (std::size_t length : {510u, 511u, 512u, 513u}) {
            std::string line;
            for (std::size_t i = 0; i + 1 < length; ++i) line += static_cast<char>('a' + i % 26);
            line += '#';  // the last character, to see it is not cut off
            DebugTrace(line);
            expected += line + "\n";
        }
        SetTraceSink(previous);
    }
    EXPECT_EQ(ReadAll(log), expected);
}

TEST(DebugTrace, ConcurrentLinesOnStandardErrorStayWhole) {
    ScratchDir dir;
    const std::string log = dir.Path("stderr.txt");
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    {
        StderrToFile redirect(log);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([t] {
                const std::string line(200, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) DebugTrace(line);
            });
        }
        for (auto& writer : writers) writer.join();
    }
    std::istringstream lines(ReadAll(log));
    std::map<char, int> counts;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line, std::string(200, line.empty() ? '?' : line[0]));
        ++counts[line[0]];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[static_cast<char>('a' + t)], kLines);
}

TEST(LastErrorText, GivesTheSystemTextOfErrno) {
    errno = ENOENT;
    EXPECT_EQ(LastErrorText(), std::strerror(ENOENT));
    errno = EACCES;
    EXPECT_EQ(LastErrorText(), std::strerror(EACCES));
    EXPECT_EQ(errno, EACCES);
}

TEST(LastErrorText, UnknownCodeStillGivesText) {
    errno = 98765;
    EXPECT_EQ(LastErrorText(), std::strerror(98765));
}

}  // namespace
}  // namespace tamrisk
