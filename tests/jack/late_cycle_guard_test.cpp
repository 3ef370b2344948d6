// The late-cycle guard driven by tables of cycles, with no server: what the
// server tells of each cycle, what our output hands over, what our input
// reads, and the verdicts expected.
#include "midi/mm/backends/jack/late_cycle_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace tamrisk::mm {
namespace {

// One token a cycle, "N*a,b" for N times the cycles a and b. At its start:
//   .  in time      L  starts two periods after the one before
//   S  frames were skipped   X  an xrun was reported
//   B  the buffer size doubles from this cycle
//   E  a message went out by another service before it began
// Then the output:
//   h  hands its message over (not held back)   w  a message waits: held back
//   c  a resend of the message just handed over is left out as a copy
//   A  the last message is handed over again (never due without it)
// Then the input reads an acknowledgement, like every one before:
//   r  passed, at once or after a hold for a verdict
//   d  held for a verdict, then dropped as read again
//   a  dropped as read again   q  dropped in the quiet
//   o  other events, passed
// Nothing is held in a row where nothing goes by another service.
struct Row {
    const char* name;
    const char* cycles;
    std::uint32_t firstFrame = 1000;
};

constexpr std::uint64_t kAck = 0xACC;
constexpr std::uint64_t kOther = 0x0DD;
constexpr std::uint64_t kMessage = 0xB10C;

std::vector<std::string> Tokens(const std::string& script) {
    std::vector<std::string> cycles;
    std::istringstream in(script);
    std::string token;
    while (in >> token) {
        int times = 1;
        if (const auto star = token.find('*'); star != std::string::npos) {
            times = std::stoi(token.substr(0, star));
            token = token.substr(star + 1);
        }
        for (int i = 0; i < times; ++i) {
            std::istringstream group(token);
            std::string one;
            while (std::getline(group, one, ',')) cycles.push_back(one);
        }
    }
    return cycles;
}

const char* Name(ReadVerdict verdict) {
    switch (verdict) {
        case ReadVerdict::pass:
            return "passed";
        case ReadVerdict::readAgain:
            return "read again";
        case ReadVerdict::inQuiet:
            return "in the quiet";
        case ReadVerdict::held:
            return "held";
    }
    return "?";
}

void Play(const Row& row) {
    std::atomic<std::uint64_t> elsewhere{0};
    LateCycleGuard guard(&elsewhere);
    LateCycleGuard::Reader reader;
    constexpr std::uint32_t kRate = 48000;
    std::uint32_t frames = 64;
    std::uint32_t frame = row.firstFrame;
    std::uint64_t start = 1'000'000;
    std::uint64_t xruns = 0;
    bool first = true;
    int n = 0;
    int heldAt = 0;
    ReadVerdict heldExpected = ReadVerdict::pass;
    for (const std::string& cycle : Tokens(row.cycles)) {
        ++n;
        SCOPED_TRACE(std::string(row.name) + ": cycle " + std::to_string(n) + " '" + cycle + "'");
        auto has = [&](char c) { return cycle.find(c) != std::string::npos; };
        if (!first) {
            const std::uint64_t period = std::uint64_t{frames} * 1'000'000 / kRate;
            start += has('L') ? 2 * period : period;
            frame += has('S') ? 2 * frames : frames;
            if (has('B')) frames *= 2;
        }
        first = false;
        if (has('X')) ++xruns;
        if (has('E')) elsewhere.fetch_add(1);
        guard.BeginCycle({start, frame, frames, kRate, xruns});

        if (has('w')) {
            EXPECT_TRUE(guard.HoldBack()) << "a waiting message was handed over";
        }
        if (has('h')) {
            ASSERT_FALSE(guard.HoldBack()) << "the message was held back";
            ASSERT_FALSE(guard.IsCopy(kMessage));
            guard.NoteHandedOver(kMessage);
        }
        if (has('c')) {
            EXPECT_TRUE(guard.IsCopy(kMessage)) << "a copy went out with the message";
        }
        if (!has('h') && !has('w')) {
            EXPECT_EQ(guard.HandOverAgainDue(), has('A')) << "handing over again";
            if (guard.HandOverAgainDue()) guard.NoteHandedOver(kMessage);
        }

        const std::uint64_t print = has('o')                                       ? kOther
                                    : has('r') || has('a') || has('q') || has('d') ? kAck
                                                                                   : 0;
        if (LateCycleGuard::Holds(reader)) {
            const ReadVerdict settled = guard.Settle(reader, print != 0);
            if (settled != ReadVerdict::held) {
                EXPECT_EQ(settled, heldExpected) << "the held read: " << Name(settled);
            } else {
                EXPECT_LT(n - heldAt, static_cast<int>(LateCycleGuard::kVerdictCycles))
                    << "a read held past its verdict";
            }
        }
        const ReadVerdict expected = has('a')   ? ReadVerdict::readAgain
                                     : has('q') ? ReadVerdict::inQuiet
                                                : ReadVerdict::pass;
        if (print == 0) {
            guard.NothingRead(reader);
        } else {
            ReadVerdict verdict = guard.Judge(reader, print);
            if (verdict == ReadVerdict::held) {
                EXPECT_NE(std::string(row.cycles).find('E'), std::string::npos)
                    << "held with nothing sent elsewhere";
                heldAt = n;
                heldExpected = has('d') ? ReadVerdict::readAgain : expected;
            } else {
                EXPECT_FALSE(has('d')) << "not held: " << Name(verdict);
                EXPECT_EQ(verdict, expected) << "read: " << Name(verdict);
            }
        }
    }
    EXPECT_FALSE(LateCycleGuard::Holds(reader)) << row.name << ": a read still held at the end";
}

const Row kRows[] = {
    // On JACK alone: an answer comes in the cycle after the hand-over at the
    // earliest; the same buffer in the next cycle is the peer's read again.
    {"an answer passes, its buffer read again in the next cycle does not", "h r a . ."},
    {"identical answers to messages in distant cycles all pass", "h r . h . r . . . h 3*. r"},
    {"a buffer read again in a later cycle with nothing sent is dropped", "h r . . a . o . r"},
    {"what the late cycle itself reads is the peer's first answer", "h r . h Lr . . . . h . r"},
    // Late cycles: the quiet holds messages back and drops answers like the
    // last one; once no answer can still come, the message goes again.
    {"late by two periods", "h r . h L q . . A r"},
    {"skipped frames", "h r . h S q . . A r"},
    {"an xrun reported", "h r . h X q . . A r"},
    // A peer that overran as it answered may take its answer with the late
    // cycle, and a late peer may miss the message: nothing is read at all.
    {"a late cycle before any answer", "h r . h L . . . A r . h . X . . . A r"},
    {"a late cycle after the answer sends nothing again", "h r . h r L . . . 6*."},
    // A device that stays silent for a while must meet the flasher's prompt.
    {"a late cycle after the answer would have come sends nothing again",
     "h r . h 4*. L . . . 6*."},
    {"a late cycle before the first answer sends nothing again", "h L . . . 6*. r"},
    {"a message sent in the quiet waits for its end", "h r . Xw w w w h r"},
    {"a change of buffer size is no late cycle", "h r . h B r . h . r . h . . r"},
    {"the frame time wrapping is no late cycle", "h r . h . r . h . r a", 0xFFFFFFFFu - 200},
    {"a peer slower than the quiet gets no second copy", "h 9*. r . h . L q . . . 3*. r . ."},
    {"a quiet renewed past 3 s sends a resend once, with its first copy",
     "h r . h 800*Lw,w,w w hc r a"},
    // A device that hears on another service and answers on JACK: its
    // answers may follow each other in consecutive cycles.
    {"a mixed pair: identical answers in consecutive cycles", "E Er Er Er Er . a"},
    {"a mixed pair: identical answers in distant cycles", "Er . . Er 3*. Er . a"},
    {"a mixed pair: the late cycle and the quiet drop only what is read again",
     "Er . ELr Ea . r 6*. Er"},
    // There a buffer read again in the cycle after an answer, right after
    // the next send, looks like that next answer until the cycle's lateness
    // is told, on libjack's own thread: the read waits for it.
    {"a mixed pair: a re-read whose xrun is told in the next cycle", "Er Ed X . r"},
    {"a mixed pair: a re-read whose xrun is told a cycle later", "Er Ed . X . r"},
    {"a mixed pair: a re-read followed by a late start or skipped frames",
     "Er Ed L . r 3*. Er Ed S . r"},
    {"a mixed pair: a held answer goes before the events read after it", "Er Er o . Er Er Er . ."},
    {"a mixed pair: a late cycle after the verdict drops nothing held", "Er Er . . X . Er"},
};

class LateCycleGuardTable : public ::testing::TestWithParam<Row> {};

TEST_P(LateCycleGuardTable, Verdicts) {
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(, LateCycleGuardTable, ::testing::ValuesIn(kRows), [](const auto& info) {
    return tamrisk::testing::CaseName(info.param.name);
});

}  // namespace
}  // namespace tamrisk::mm
