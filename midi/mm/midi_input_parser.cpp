#include "midi/mm/midi_input_parser.h"

namespace tamrisk::mm {
namespace {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;

bool IsRealTime(std::uint8_t byte) {
    return byte >= 0xF8;
}

// Data bytes that follow a status byte; -1 for an undefined one.
int DataLength(std::uint8_t status) {
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;  // Cn, Dn take one
    switch (status) {
        case 0xF1:
            return 1;  // time code quarter frame
        case 0xF2:
            return 2;  // song position
        case 0xF3:
            return 1;  // song select
        case 0xF6:
            return 0;  // tune request
        default:
            return -1;  // F4, F5
    }
}

}  // namespace

void MidiInputParser::Reset() {
    inSysEx_ = false;
    status_ = needed_ = have_ = 0;
    packed_ = 0;
}

void MidiInputParser::Feed(const std::uint8_t* bytes, std::size_t count, Sink& sink) {
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t byte = bytes[i];
        if (inSysEx_ && byte < 0x80) {
            // Hand the whole run of data bytes over at once.
            std::size_t end = i + 1;
            while (end < count && bytes[end] < 0x80) ++end;
            sink.OnSysExBytes(bytes + i, end - i);
            i = end;
            continue;
        }
        if (byte < 0x80) {
            Data(byte, sink);
        } else if (IsRealTime(byte)) {
            sink.OnShortMessage(byte);
        } else {
            Status(byte, sink);
        }
        ++i;
    }
}

void MidiInputParser::CutPending(Sink& sink) {
    if (status_ != 0 && have_ > 0) sink.OnShortError(packed_);
    have_ = 0;
    packed_ = status_;
}

void MidiInputParser::Status(std::uint8_t status, Sink& sink) {
    if (inSysEx_) {
        if (status == kSysExEnd) {
            sink.OnSysExBytes(&status, 1);
            sink.OnSysExEnd();
            inSysEx_ = false;
            return;
        }
        sink.OnSysExCut();
        inSysEx_ = false;
    } else {
        CutPending(sink);
    }

    if (status == kSysExStart) {
        status_ = needed_ = have_ = 0;
        inSysEx_ = true;
        sink.OnSysExBytes(&status, 1);
        return;
    }
    const int length = DataLength(status);
    if (status >= 0xF0) status_ = 0;  // system common cancels running status
    if (length < 0 || status == kSysExEnd) {
        sink.OnShortError(status);
        return;
    }
    if (length == 0) {
        sink.OnShortMessage(status);
        return;
    }
    // A system common message with data completes like a channel message
    // but leaves no running status behind it.
    status_ = status;
    needed_ = static_cast<std::uint8_t>(length);
    have_ = 0;
    packed_ = status;
}

void MidiInputParser::Data(std::uint8_t byte, Sink& sink) {
    if (status_ == 0) {
        sink.OnShortError(byte);
        return;
    }
    packed_ |= static_cast<std::uint32_t>(byte) << (8 * (have_ + 1));
    if (++have_ < needed_) return;
    sink.OnShortMessage(packed_);
    have_ = 0;
    packed_ = status_;
    if (status_ >= 0xF0) status_ = 0;
}

}  // namespace tamrisk::mm
