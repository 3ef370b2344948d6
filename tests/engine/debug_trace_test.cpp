/*
 * Checks the hex dump's line layout, the delivery of trace lines to a replaceable sink, and the
 * text made from errno. Most tests look at lines through a TraceCapture; those of the default sink
 * point standard error at a scratch file and read it back after the redirection has ended. The
 * sink is shared by the whole process, so a test that sets one puts the previous one back before
 * it ends.
 */
#include "engine/debug_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/engine_test_support.h"

namespace tamrisk {
namespace {

using testing::ScratchDir;
using testing::TraceCapture;

// The capture lives only for this call, so each dump is seen apart from other trace lines.
std::vector<std::string> Dump(const std::vector<std::uint8_t>& bytes) {
    TraceCapture capture;
    TraceHexDump(bytes.data(), bytes.size());
    return capture.Lines();
}

// Byte values wrap at 256: A0, BD, DA, F7, 14 and so on. As 29 is odd, no value repeats within 256
// bytes, so a dropped or swapped byte shows in the comparison.
std::vector<std::uint8_t> Counting(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 29 + 0xA0);
    return bytes;
}

// Builds the expected text on its own, for bytes `from` up to but not including `to`. Each byte is
// followed by a space, the last one too.
std::string HexLine(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
    static const char* digits = "0123456789ABCDEF";
    std::string line;
    for (std::size_t i = from; i < to; ++i) {
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 0x0F];
        line += ' ';
    }
    return line;
}

TEST(TraceHexDump, ReplyFitsOneLine) {
    EXPECT_EQ(Dump({0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x6F, 0xF7}),
              std::vector<std::string>{"F0 00 2E 51 70 00 00 00 6F F7 "});
}

TEST(TraceHexDump, UpperCaseDigits) {
    EXPECT_EQ(Dump({0xAB, 0xCD, 0xEF, 0x0A}), std::vector<std::string>{"AB CD EF 0A "});
}

// The lengths of a row add up to its count: 138 is 15, then seven lines of 16, then 11. The counts
// 15, 16, 31 and 32 lie on both sides of the first two line breaks.
TEST(TraceHexDump, FirstLineHoldsFifteenBytesLaterLinesSixteen) {
    const std::map<std::size_t, std::vector<std::size_t>> lineLengths = {
        {1, {1}},       {15, {15}},        {16, {15, 1}},
        {31, {15, 16}}, {32, {15, 16, 1}}, {138, {15, 16, 16, 16, 16, 16, 16, 16, 11}},
    };
    for (const auto& [count, lengths] : lineLengths) {
        const auto bytes = Counting(count);
        std::vector<std::string> expected;
        std::size_t from = 0;
        for (std::size_t length : lengths) {
            expected.push_back(HexLine(bytes, from, from + length));
            from += length;
        }
        EXPECT_EQ(Dump(bytes), expected) << count << " bytes";
    }
}

TEST(TraceHexDump, NothingForNoBytes) {
    EXPECT_TRUE(Dump({}).empty());
}

// The sink gets the text of a call as it is: an empty text is still a line, and a line end inside
// does not split it.
TEST(DebugTrace, EachCallIsOneLineUnchanged) {
    TraceCapture capture;
    DebugTrace("midiInOpen: no device");
    DebugTrace("");
    DebugTrace("two\nparts");
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"midiInOpen: no device", "", "two\nparts"}));
}

// The inner capture must hide its line from the outer one and, once destroyed, hand tracing back
// to it.
TEST(DebugTrace, SinksNestAndRestore) {
    TraceCapture outer;
    {
        TraceCapture inner;
        DebugTrace("inner");
        EXPECT_EQ(inner.Lines(), std::vector<std::string>{"inner"});
    }
    DebugTrace("outer");
    EXPECT_EQ(outer.Lines(), std::vector<std::string>{"outer"});
}

// Points standard error at a file while it lives.
class StderrToFile {
public:
    // The old standard error is duplicated first, as dup2 then closes it. Descriptor 2 keeps the
    // file open after `fd` is closed.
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
        // The scope closes after this, so standard error is back before the checks below, and a
        // failure message does not land in the log.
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
        // Each text has length - 1 letters and the '#', so with its line end it takes 511 to 514
        // characters.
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

// Each thread writes lines of 200 copies of its own letter, so a line mixed from two threads
// differs from 200 copies of its first character. The counts then show that none of the 1200 lines
// was lost. No sink is set here, so the test relies on the default one being in place.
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
        // An empty line is compared with 200 question marks and so fails here, before it could be
        // counted.
        ASSERT_EQ(line, std::string(200, line.empty() ? '?' : line[0]));
        ++counts[line[0]];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[static_cast<char>('a' + t)], kLines);
}

TEST(DebugTrace, SinkCanBeSwappedWhileOtherThreadsTrace) {
    std::atomic<bool> stop{false};
    std::atomic<long> seen{0};
    std::atomic<int> tracing{0};  // writers that have traced at least once
    const TraceSink counting = [&seen](std::string_view) { seen.fetch_add(1); };
    const TraceSink previous = SetTraceSink(counting);
    constexpr int kWriters = 3;
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
        writers.emplace_back([&stop, &tracing] {
            DebugTrace("line");
            // Counted only after the first trace has returned, so once `tracing` reaches kWriters,
            // `seen` is at least as high; the last check rests on this.
            tracing.fetch_add(1);
            while (!stop.load()) DebugTrace("line");
        });
    }
    // Swap on until every writer is in fact tracing alongside: on a busy
    // machine they may be scheduled late. Bounded, for a writer that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int swaps = 0;
    // Goes on until there were 2000 swaps and every writer has traced, whichever comes later,
    // unless the deadline passes first.
    while ((swaps < 2000 || tracing.load() < kWriters) &&
           std::chrono::steady_clock::now() < deadline) {
        SetTraceSink([&seen](std::string_view) { seen.fetch_add(1); });
        ++swaps;
    }
    const long seenWhileSwapping = seen.load();
    stop = true;
    for (auto& writer : writers) writer.join();
    // The sinks set above refer to the local `seen`, so the previous one must be back before this
    // test returns.
    SetTraceSink(previous);
    EXPECT_EQ(tracing.load(), kWriters);
    EXPECT_GE(swaps, 2000);
    EXPECT_GE(seenWhileSwapping, kWriters);
}

TEST(LastErrorText, GivesTheSystemTextOfErrno) {
    errno = ENOENT;
    EXPECT_EQ(LastErrorText(), std::strerror(ENOENT));
    errno = EACCES;
    EXPECT_EQ(LastErrorText(), std::strerror(EACCES));
    // Asking for the text must leave errno as it was, so that a caller can still act on it
    // afterwards.
    EXPECT_EQ(errno, EACCES);
}

TEST(LastErrorText, UnknownCodeStillGivesText) {
    errno = 98765;
    EXPECT_EQ(LastErrorText(), std::strerror(98765));
}

}  // namespace
}  // namespace tamrisk
