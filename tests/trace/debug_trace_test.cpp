/*
 * Checks how traced bytes and lines reach the installed sink. The hex dump tests compare captured
 * lines with text built by a separate formatter, so a wrong split or digit shows up. The other
 * tests send plain lines, nest captures, and swap the sink while threads trace. The sink is shared
 * by the whole process, so each test has to put back the one it found.
 */
#include "trace/debug_trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/engine_test_support.h"

namespace tamrisk {
namespace {

using testing::TraceCapture;

// The capture must stand before the dump starts, and the lines are taken out before it goes away.
std::vector<std::string> Dump(const std::vector<std::uint8_t>& bytes) {
    TraceCapture capture;
    TraceHexDump(bytes.data(), bytes.size());
    return capture.Lines();
}

// The step of 29 is odd, so no value repeats within 256 bytes and a shifted or doubled byte is
// noticed. The row starts A0, BD, DA.
std::vector<std::uint8_t> Counting(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 29 + 0xA0);
    return bytes;
}

// Formats the bytes from `from` up to but not including `to`, which must not pass the end. The
// high half comes first and the space after the last byte stays: 0xA0 gives "A0 ".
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

TEST(TraceHexDump, FirstLineHoldsFifteenBytesLaterLinesSixteen) {
    // For example 138 bytes: 15 on the first line, seven lines of 16 make 127, and 11 are left for
    // the last.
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

// No bytes give no line at all, not an empty one.
TEST(TraceHexDump, NothingForNoBytes) {
    EXPECT_TRUE(Dump({}).empty());
}

// An empty text still counts as a line, and a line break inside a text does not split it.
TEST(DebugTrace, EachCallIsOneLineUnchanged) {
    TraceCapture capture;
    DebugTrace("midiInOpen: no device");
    DebugTrace("");
    DebugTrace("two\nparts");
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"midiInOpen: no device", "", "two\nparts"}));
}

// The inner capture takes the line alone, and its end hands tracing back to the outer one.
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

TEST(DebugTrace, SinkCanBeSwappedWhileOtherThreadsTrace) {
    std::atomic<bool> stop{false};
    // Atomic because several writers may be inside the sink at once; every sink installed here
    // adds to this one count.
    std::atomic<long> seen{0};
    std::atomic<int> tracing{0};  // writers that have traced at least once
    const TraceSink counting = [&seen](std::string_view) { seen.fetch_add(1); };
    const TraceSink previous = SetTraceSink(counting);
    constexpr int kWriters = 3;
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
        writers.emplace_back([&stop, &tracing] {
            DebugTrace("line");
            tracing.fetch_add(1);
            while (!stop.load()) DebugTrace("line");
        });
    }
    // Swap on until every writer is in fact tracing alongside: on a busy
    // machine they may be scheduled late. Bounded, for a writer that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int swaps = 0;
    // Both goals must be met, 2000 swaps and three tracing writers; only the deadline ends the
    // loop earlier.
    while ((swaps < 2000 || tracing.load() < kWriters) &&
           std::chrono::steady_clock::now() < deadline) {
        SetTraceSink([&seen](std::string_view) { seen.fetch_add(1); });
        ++swaps;
    }
    // Read before the writers are told to stop, so that it covers only lines traced during the
    // swapping.
    const long seenWhileSwapping = seen.load();
    stop = true;
    for (auto& writer : writers) writer.join();
    // The sinks refer to a local counter, so the old one returns only after the join and before
    // the counter goes.
    SetTraceSink(previous);
    EXPECT_EQ(tracing.load(), kWriters);
    EXPECT_GE(swaps, 2000);
    // A writer reports itself after its first line, so three reports mean at least three counted
    // lines, unless a swap lost one.
    EXPECT_GE(seenWhileSwapping, kWriters);
}

}  // namespace
}  // namespace tamrisk
