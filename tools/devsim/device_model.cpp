/*
 * Plays the device's side of a firmware download. Receive takes one whole host message, checks it,
 * keeps its data and hands a reply to Reply, which applies the requested faults; Emit then gives
 * each outgoing frame its due time. Nothing is sent here and no clock is read: times come in with
 * the messages and go out with the frames. Messages must be passed in order of arrival, because
 * the counters, the line timing and the last due time carry over between calls.
 */
#include "tools/devsim/device_model.h"

#include <cstdio>

#include "engine/sysex_frame.h"

namespace tamrisk::devsim {
namespace {

std::vector<std::uint8_t> ShortFrame(std::uint8_t command, std::uint8_t a, std::uint8_t b,
                                     std::uint8_t c) {
    std::vector<std::uint8_t> f{
        0xF0, kManufacturerId[0], kManufacturerId[1], kManufacturerId[2], command, a, b, c, 0x00,
        0xF7};
    // The checksum covers the seven bytes from the manufacturer ID to the last value, without the
    // leading 0xF0.
    f[8] = static_cast<std::uint8_t>(SysExChecksum(f.data() + 1, 7));
    return f;
}

// Counts start at 1, as the counters are raised before they are tested; n of 0 or less turns the
// fault off.
bool Nth(int n, std::uint64_t count) {
    return n > 0 && count == static_cast<std::uint64_t>(n);
}

// The 64 data bytes of a checked block frame, each from its two halves.
void DecodeBlock(const std::uint8_t* frame, std::uint8_t* data) {
    // The halves start at byte 8, high half first: 0x0A and 0x05 become 0xA5. The last pair is
    // bytes 134 and 135, so the frame's length must have been checked before.
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        data[i] = static_cast<std::uint8_t>((frame[8 + 2 * i] << 4) | frame[9 + 2 * i]);
    }
}

}  // namespace

// Lost, dropped and unanswered messages are not included.
std::uint64_t DeviceCounts::Errors() const {
    return badFrames + badBlockNumbers;
}

std::vector<std::uint8_t> DeviceModel::ProductInfoReply(const std::array<std::uint8_t, 3>& types) {
    return ShortFrame(rspProductInfo, types[0], types[1], types[2]);
}

std::vector<std::uint8_t> DeviceModel::Acknowledgement() {
    return ShortFrame(rspAck, 0, 0, 0);
}

void DeviceModel::Receive(const std::uint8_t* bytes, std::size_t n, Micros start,
                          std::vector<OutgoingFrame>& out) {
    ++counts_.frames;
    // The line time is taken before any early return, so a frame that is then lost or damaged
    // still occupies the line.
    const Micros complete = options_.din ? fromHost_.Pass(start, n) : start;
    if (exitRequested_) return;
    // Lost on the way, as in a late cycle: neither kept nor answered.
    if (Nth(options_.faults.loseFrame, counts_.frames)) {
        ++counts_.lost;
        return;
    }

    const unsigned faults = CheckFrame(bytes, n);
    if (faults != ffNone) {
        // A real device cannot trust any part of a damaged frame: it says nothing.
        ++counts_.badFrames;
        // One damaged frame can raise several kinds at once, so their sum may exceed badFrames.
        for (int kind = 0; kind < kFrameFaultKinds; ++kind) {
            if (faults & (1u << kind)) ++counts_.faults[kind];
        }
        return;
    }
    // A value of 0 makes the first intact frame end the device, without an answer.
    if (options_.faults.exitAfterBlock == 0) {
        exitRequested_ = true;
        return;
    }
    // A value of 0 starts the silence before the first intact frame is handled, so that frame
    // already goes unanswered.
    if (options_.faults.silentAfterBlock == 0 && !silent_) AfterBlock(0, complete);
    if (Silent(complete)) {
        ++counts_.unanswered;
        // Blocks still arrive and are kept; only the answers are missing.
        if (bytes[4] == cmdBlock) {
            std::uint8_t data[kBlockBytes];
            DecodeBlock(bytes, data);
            store_.Store(FrameValue(bytes), data);
        }
        return;
    }

    const std::uint8_t command = bytes[4];
    if (command == cmdProductInfo) {
        Reply(ProductInfoReply(options_.circuitTypes), false, complete, out);
    } else if (command == cmdBlock) {
        const std::uint32_t number = FrameValue(bytes);
        std::uint8_t data[kBlockBytes];
        DecodeBlock(bytes, data);
        // An unexpected number is only counted: the block is still acknowledged, and Store refuses
        // nothing but 0.
        if (number == 0 || !store_.Announced() || number > store_.AnnouncedBlocks()) {
            ++counts_.badBlockNumbers;
        }
        store_.Store(number, data);
        Reply(Acknowledgement(), true, complete, out);
        // Called after Reply, so the block that triggers the silence or the exit still gets its
        // own answer.
        AfterBlock(number, complete);
    } else {
        // Every other command that passed the check counts as an initialize message and clears the
        // store.
        store_.Announce(command, FrameValue(bytes));
        Reply(Acknowledgement(), true, complete, out);
    }
}

void DeviceModel::AfterBlock(std::uint32_t number, Micros now) {
    const FaultOptions& f = options_.faults;
    if (f.exitAfterBlock > 0 && number == static_cast<std::uint32_t>(f.exitAfterBlock)) {
        exitRequested_ = true;
    }
    // silent_ stays set after the silence has run out, so a repeat of the same block doesn't start
    // it again.
    if (f.silentAfterBlock >= 0 && number == static_cast<std::uint32_t>(f.silentAfterBlock) &&
        !silent_) {
        silent_ = true;
        // The silence counts from the moment the last answer has gone out.
        const Micros from = lastDue_ > now ? lastDue_ : now;
        // With the last answer due at 10000 us and silentForMs 200, the silence ends at 210000. A
        // negative length means for good, and Silent then doesn't look at this value.
        silentUntil_ = f.silentForMs >= 0 ? from + Micros{f.silentForMs} * 1000 : 0;
    }
}

bool DeviceModel::Silent(Micros now) const {
    if (!silent_) return false;
    if (options_.faults.silentForMs < 0) return true;
    return now < silentUntil_;
}

void DeviceModel::Reply(std::vector<std::uint8_t> frame, bool isAck, Micros ready,
                        std::vector<OutgoingFrame>& out) {
    const FaultOptions& f = options_.faults;
    // Dropped replies are numbered too, so the fault numbers count the replies the model would
    // have given.
    ++replyNumber_;
    if (isAck) ++ackNumber_;
    ready += Micros{options_.replyDelayMs} * 1000;

    // dropEvery 3 drops replies 3, 6, 9 and so on. A dropped reply also takes with it any short or
    // foreign frame meant to go before it.
    if (Nth(f.dropReply, replyNumber_) ||
        (f.dropEvery > 0 && replyNumber_ % static_cast<std::uint64_t>(f.dropEvery) == 0)) {
        ++counts_.dropped;
        return;
    }
    if (Nth(f.shortBefore, replyNumber_)) {
        ++counts_.shortSent;
        Emit({0xF0, kManufacturerId[0], kManufacturerId[1], kManufacturerId[2], rspAck, 0xF7},
             ready, out);
    }
    if (Nth(f.foreignBefore, replyNumber_)) {
        // Another maker's frame with a checksum that passes by our rule: the
        // host must ignore it by its command byte.
        std::vector<std::uint8_t> foreign{0xF0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x00, 0x00, 0, 0xF7};
        foreign[8] = static_cast<std::uint8_t>(SysExChecksum(foreign.data() + 1, 7));
        ++counts_.foreignSent;
        Emit(std::move(foreign), ready, out);
    }
    if (Nth(f.corruptReply, replyNumber_)) {
        // This is the checksum byte; one flipped bit leaves the frame's length and its ends
        // intact.
        frame[frame.size() - 2] ^= 0x01;
        ++counts_.corrupted;
    }
    // Counted over acknowledgements alone, so product info replies don't shift the number. A
    // corrupted frame is sent corrupted both times.
    const bool twice = isAck && Nth(f.duplicateAck, ackNumber_);
    if (twice) {
        ++counts_.duplicated;
        Emit(frame, ready, out);
    }
    Emit(std::move(frame), ready, out);
}

void DeviceModel::Emit(std::vector<std::uint8_t> frame, Micros ready,
                       std::vector<OutgoingFrame>& out) {
    Micros due = options_.din ? toHost_.Pass(ready, frame.size()) : ready;
    // Frames leave in order, never overtaking one another.
    if (due < lastDue_) due = lastDue_;
    // Kept for the next frame: if this one is due at 900 and the next works out at 700, that one
    // is moved to 900.
    lastDue_ = due;
    ++counts_.replies;
    out.push_back(OutgoingFrame{std::move(frame), due});
}

std::string DeviceModel::Summary() const {
    char line[512];
    int len = std::snprintf(
        line, sizeof line,
        "%u of %u announced blocks received (%u repeated), %llu frames, %llu replies (%llu "
        "dropped); errors: ",
        store_.DistinctBlocks(), store_.AnnouncedBlocks(), store_.Repeats(),
        static_cast<unsigned long long>(counts_.frames),
        static_cast<unsigned long long>(counts_.replies),
        static_cast<unsigned long long>(counts_.dropped));
    // snprintf returns the full length even when it cuts the text; the longest numbers still fit
    // well within 512 bytes, so len is the real length.
    std::string text(line, len > 0 ? static_cast<std::size_t>(len) : 0);
    if (counts_.Errors() == 0) return text + "none";
    bool first = true;
    // Zero counts are left out, and first puts the comma only between entries.
    auto add = [&](std::uint64_t count, const char* name) {
        if (count == 0) return;
        text += (first ? "" : ", ") + std::to_string(count) + " " + name;
        first = false;
    };
    for (int kind = 0; kind < kFrameFaultKinds; ++kind)
        add(counts_.faults[kind], FrameFaultName(kind));
    add(counts_.badBlockNumbers, "block-number");
    return text;
}

}  // namespace tamrisk::devsim
