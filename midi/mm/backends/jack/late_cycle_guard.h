// What the JACK layer does about late process cycles. When a client misses
// a cycle (an xrun) the server reads its last MIDI buffer again, and a late
// peer, once it runs again, may read our last buffer a second time (and
// answer it twice) or miss the next one. An acknowledgement names no block,
// so one answer too many would be counted for the next block. The guard is
// told each cycle's facts and what our ports hand over and read, and gives
// its verdicts; it knows nothing of libjack, so a table of cycles drives it
// in a test. Process thread only: it never allocates, locks or blocks.
//
// State                 | Rule
// ----------------------|-----------------------------------------------------
// late cycle            | starts two periods or more after the one before,
//                       | frames were skipped, or an xrun was reported; it
//                       | starts the quiet (again)
// quiet (the late cycle | outputs hand nothing over; from the cycle after the
// and 3 more)           | late one, answers like the last one passed on are
//                       | dropped while our latest message went out on JACK
// read again            | a cycle's events equal to those of the cycle just
//                       | before (unless a message went by another service
//                       | in between, in a quiet-free cycle), or to the last
//                       | ones passed on with nothing sent since: dropped
// held for a verdict    | equal to the cycle just before's, with a message
//                       | sent by another service in between, in a
//                       | quiet-free cycle: an answer to it, or the peer's
//                       | buffer read again in a cycle whose lateness is
//                       | told later (the xrun report comes on its own
//                       | thread). Dropped as read again if a cycle starts
//                       | late within the next two; else passed at the
//                       | second, or before the next events read
// answer on its way     | from a hand-over until it is older than the longest
//                       | reply time seen, plus two cycles
// handed over again     | after the quiet, once no answer can still be on its
//                       | way, when the quiet dropped what may have answered
//                       | our latest message, or a late cycle came while
//                       | its answer was on its way (the peer missed the
//                       | message, or lost its answer overrunning), and
//                       | nothing passed
// copy                  | a message equal to one handed over in the same
//                       | cycle (a resend queued while the first waited) is
//                       | left out
//
// A message handed to another service (the layer counts them) is sent when
// the count grows; an answer to it may come in any later cycle, and the
// guard never hands such a message over again.
#pragma once

#include <atomic>
#include <cstdint>

namespace tamrisk::mm {

// What the server tells of a cycle as it starts.
struct CycleFacts {
    std::uint64_t startUs = 0;    // when it started, on the server's clock
    std::uint32_t frameTime = 0;  // the server's frame time at its start (wraps)
    std::uint32_t frames = 0;     // its length
    std::uint32_t sampleRate = 0;
    std::uint64_t xruns = 0;  // xruns reported so far
};

// `held`: kept back until Settle gives its verdict.
enum class ReadVerdict { pass, readAgain, inQuiet, held };

class LateCycleGuard {
public:
    static constexpr std::uint32_t kQuietCycles = 4;
    static constexpr std::uint64_t kAnswerMargin = 2;
    // The cycles a held read waits for a late cycle to show.
    static constexpr std::uint64_t kVerdictCycles = 2;

    // `sentElsewhere` counts the messages the layer handed to other services
    // (nullptr: none ever are); it must outlive the guard.
    explicit LateCycleGuard(const std::atomic<std::uint64_t>* sentElsewhere = nullptr)
        : sentElsewhere_(sentElsewhere) {}

    // One input's memory of what it read.
    struct Reader {
        bool delivered = false;
        std::uint64_t deliveredPrint = 0;
        std::uint64_t handOversBeforeDelivery = 0;
        std::uint64_t elsewhereAtDelivery = 0;
        std::uint64_t previousPrint = 0;  // the cycle before's events, 0 for none
        std::uint64_t elsewhereAtPrevious = 0;
        // A read held for a verdict: its cycle (0 for none), what it saw.
        std::uint64_t heldCycle = 0;
        std::uint64_t heldPrint = 0;
        std::uint64_t heldHandOversBefore = 0;
        std::uint64_t heldElsewhere = 0;
    };

    void BeginCycle(const CycleFacts& facts) noexcept;

    // Outputs, before inputs in each cycle.
    bool HoldBack() const noexcept { return quietLeft_ > 0; }
    bool HandOverAgainDue() const noexcept;
    bool IsCopy(std::uint64_t print) const noexcept {
        return print != 0 && handedCycle_ == cycle_ && print == handedPrint_;
    }
    // `print` 0 for a piece of a message.
    void NoteHandedOver(std::uint64_t print) noexcept;

    // Inputs: a cycle's events by their fingerprint (never 0), or none.
    ReadVerdict Judge(Reader& reader, std::uint64_t print) noexcept;
    void NothingRead(Reader& reader) noexcept { reader.previousPrint = 0; }
    // A held read, asked each cycle before Judge or NothingRead: `held`
    // while the verdict waits, else pass or readAgain. `reading`: events
    // were read in this cycle, which must follow the held ones, so it is
    // settled now on what is known.
    static bool Holds(const Reader& reader) noexcept { return reader.heldCycle != 0; }
    ReadVerdict Settle(Reader& reader, bool reading) noexcept;
    // The input stopped: a held read is dropped.
    static void Forget(Reader& reader) noexcept { reader.heldCycle = 0; }

    bool LateNow() const noexcept { return lateNow_; }
    bool InQuiet() const noexcept { return quietLeft_ > 0; }

private:
    bool LatestWentElsewhere() const noexcept { return elsewhereCycle_ > handOverCycle_; }
    void Passed(Reader& reader, std::uint64_t print, std::uint64_t cycle,
                std::uint64_t handOversBefore, std::uint64_t elsewhere) noexcept;

    const std::atomic<std::uint64_t>* sentElsewhere_;
    std::uint64_t cycle_ = 0;  // the current cycle, counted from 1
    // The cycle before.
    bool ran_ = false;
    std::uint64_t startUs_ = 0;
    std::uint32_t frameTime_ = 0;
    std::uint32_t frames_ = 0;
    std::uint64_t xruns_ = 0;

    std::uint32_t quietLeft_ = 0;
    bool lateNow_ = false;
    std::uint64_t lateCycle_ = 0;  // the latest late cycle, 0 for none

    std::uint64_t handOvers_ = 0;
    std::uint64_t handOversBefore_ = 0;  // in the cycles before this one
    std::uint64_t handOverCycle_ = 0;    // the latest hand-over's, 0 for none
    std::uint64_t handedPrint_ = 0;
    std::uint64_t handedCycle_ = 0;
    std::uint64_t elsewhere_ = 0;       // as counted when this cycle started
    std::uint64_t elsewhereCycle_ = 0;  // the first cycle that saw the latest
    bool answered_ = false;             // something passed since the latest hand-over
    bool answerDropped_ = false;        // the quiet dropped what may have answered it
    bool lateBeforeAnswer_ = false;     // a late cycle came while its answer was on its way
    std::uint64_t replyCycles_ = 0;     // the longest reply time seen, 0 for none
};

}  // namespace tamrisk::mm
