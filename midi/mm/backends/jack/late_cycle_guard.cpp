#include "midi/mm/backends/jack/late_cycle_guard.h"

#include <algorithm>

namespace tamrisk::mm {

void LateCycleGuard::BeginCycle(const CycleFacts& facts) noexcept {
    ++cycle_;
    // A cycle in time starts one period after the one before; one that
    // starts two periods later or more waited for a late client (or was
    // late itself), and skipped cycles show in the frame times, whose
    // differences survive their wrapping. The xrun callback may come on its
    // own thread somewhat later. A new buffer size shows from the cycle
    // after the change: each is judged by the length of the one before.
    bool late = false;
    if (ran_) {
        const std::uint64_t period =
            facts.sampleRate > 0 ? std::uint64_t{frames_} * 1'000'000 / facts.sampleRate : 0;
        late = static_cast<std::uint32_t>(facts.frameTime - frameTime_) != frames_ ||
               facts.startUs - startUs_ >= 2 * period || facts.xruns != xruns_;
    }
    lateNow_ = late;
    if (late) {
        lateCycle_ = cycle_;
        quietLeft_ = kQuietCycles;
        // A late peer may have missed our message, and a peer that overran
        // while answering may have lost its answer with the cycle; once the
        // answer would have come, a late cycle loses nothing of it.
        if (handOverCycle_ != 0 && !answered_ && !LatestWentElsewhere() && replyCycles_ > 0 &&
            cycle_ - handOverCycle_ <= replyCycles_ + kAnswerMargin) {
            lateBeforeAnswer_ = true;
        }
    } else if (quietLeft_ > 0) {
        --quietLeft_;
    }
    ran_ = true;
    startUs_ = facts.startUs;
    frameTime_ = facts.frameTime;
    frames_ = facts.frames;
    xruns_ = facts.xruns;

    handOversBefore_ = handOvers_;
    // Counted by the layer before it hands the message over, so an answer
    // read later than this is never older than the count.
    const std::uint64_t elsewhere =
        sentElsewhere_ != nullptr ? sentElsewhere_->load(std::memory_order_acquire) : 0;
    if (elsewhere != elsewhere_) {
        elsewhere_ = elsewhere;
        elsewhereCycle_ = cycle_;
    }
}

bool LateCycleGuard::HandOverAgainDue() const noexcept {
    // A quiet dropped what may have been its answer, or a late cycle came
    // while it was on its way, and nothing passed since; it goes again only
    // once that answer would have come by now: a slow peer's may follow.
    if (quietLeft_ > 0 || handOverCycle_ == 0 || LatestWentElsewhere()) return false;
    if (!(answerDropped_ || lateBeforeAnswer_) || answered_ || replyCycles_ == 0) return false;
    return cycle_ - handOverCycle_ > replyCycles_ + kAnswerMargin;
}

void LateCycleGuard::NoteHandedOver(std::uint64_t print) noexcept {
    ++handOvers_;
    handOverCycle_ = cycle_;
    handedCycle_ = cycle_;
    handedPrint_ = print;
    answered_ = false;
    answerDropped_ = false;
    lateBeforeAnswer_ = false;
}

ReadVerdict LateCycleGuard::Judge(Reader& reader, std::uint64_t print) noexcept {
    const bool shaken = quietLeft_ > 0;           // the late cycle or its quiet
    const bool inputQuiet = shaken && !lateNow_;  // what the late cycle reads is the peer's first
    // In a dialogue on JACK two answers never come in consecutive cycles:
    // the peer sees a message in the cycle that took it at the earliest, and
    // its answer comes back in the next (whichever client runs first). A
    // message handed to another service meanwhile may be answered in the
    // very next cycle, which a quiet-free cycle lets through.
    const bool elsewhereSincePrevious = elsewhere_ != reader.elsewhereAtPrevious;
    const bool unchanged = reader.previousPrint == print && (!elsewhereSincePrevious || shaken);
    const bool like = reader.delivered && print == reader.deliveredPrint;
    const bool sentSince = handOversBefore_ > reader.handOversBeforeDelivery ||
                           elsewhere_ != reader.elsewhereAtDelivery;
    ReadVerdict verdict = ReadVerdict::pass;
    if (unchanged || (like && !sentSince)) {
        verdict = ReadVerdict::readAgain;
    } else if (like && inputQuiet && !LatestWentElsewhere()) {
        // A peer that ran late may answer a message of ours twice, having
        // seen it again; so an answer like the last one is dropped,
        // whichever message it answers, and made up for by a hand-over again.
        verdict = ReadVerdict::inQuiet;
    } else if (reader.previousPrint == print) {
        // Sent elsewhere since the cycle before, quiet-free so far: the
        // answer may follow in the very next cycle, but so may the peer's
        // buffer read again in a cycle whose lateness is reported later.
        verdict = ReadVerdict::held;
        reader.heldCycle = cycle_;
        reader.heldPrint = print;
        reader.heldHandOversBefore = handOversBefore_;
        reader.heldElsewhere = elsewhere_;
    }
    reader.previousPrint = print;
    reader.elsewhereAtPrevious = elsewhere_;
    if (verdict == ReadVerdict::pass) {
        Passed(reader, print, cycle_, handOversBefore_, elsewhere_);
    } else if (verdict == ReadVerdict::inQuiet && handOverCycle_ != 0 && handOverCycle_ < cycle_) {
        answerDropped_ = true;
    }
    return verdict;
}

ReadVerdict LateCycleGuard::Settle(Reader& reader, bool reading) noexcept {
    if (reader.heldCycle == 0) return ReadVerdict::pass;
    const std::uint64_t cycle = reader.heldCycle;
    if (lateCycle_ > cycle) {
        reader.heldCycle = 0;
        return ReadVerdict::readAgain;
    }
    if (!reading && cycle_ - cycle < kVerdictCycles) return ReadVerdict::held;
    reader.heldCycle = 0;
    Passed(reader, reader.heldPrint, cycle, reader.heldHandOversBefore, reader.heldElsewhere);
    return ReadVerdict::pass;
}

void LateCycleGuard::Passed(Reader& reader, std::uint64_t print, std::uint64_t cycle,
                            std::uint64_t handOversBefore, std::uint64_t elsewhere) noexcept {
    reader.delivered = true;
    reader.deliveredPrint = print;
    reader.handOversBeforeDelivery = handOversBefore;
    reader.elsewhereAtDelivery = elsewhere;
    const bool afterHandOver = handOverCycle_ != 0 && handOverCycle_ < cycle;
    if (afterHandOver && !LatestWentElsewhere() && !answered_) {
        replyCycles_ = std::max(replyCycles_, cycle - handOverCycle_);
    }
    if (afterHandOver) answered_ = true;
}

}  // namespace tamrisk::mm
