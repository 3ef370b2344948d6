// The ALSA backend's event decoder with arbitrary sequencer events, its
// bytes then cut into messages by the input parser. An event's data is
// taken from the input; a SysEx (or other variable-length) event points at
// a copy of exactly its length. The decoder must write no more than a
// short message's bytes for a short event and pass a SysEx through
// unchanged; every SysEx byte of the stream must reach the parser's sink.
//
// The input: events of 14 bytes (type, flags, the 12 bytes of the data
// union); a variable-length event is followed by its length byte and its
// data.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "midi/mm/backends/alsa/seq_event_decoder.h"
#include "midi/mm/midi_input_parser.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace tamrisk::mm;

// Counts what the parser makes of the stream.
class Counting final : public MidiInputParser::Sink {
public:
    void OnShortMessage(std::uint32_t packed) override { FUZZ_CHECK((packed & 0x80) != 0); }
    void OnShortError(std::uint32_t) override {}
    void OnSysExBytes(const std::uint8_t* bytes, std::size_t count) override {
        FUZZ_CHECK(count > 0);
        sysEx.insert(sysEx.end(), bytes, bytes + count);
    }
    void OnSysExEnd() override {}
    void OnSysExCut() override {}
    std::vector<std::uint8_t> sysEx;
};

// The SysEx bytes of a stream: from an F0 to its F7 or the next status
// byte other than a real-time one.
std::vector<std::uint8_t> SysExOf(const std::vector<std::uint8_t>& stream) {
    std::vector<std::uint8_t> out;
    bool in = false;
    for (std::uint8_t b : stream) {
        if (b >= 0xF8) continue;
        if (b == 0xF0) {
            in = true;
        } else if (b >= 0x80 && in) {
            if (b == 0xF7) out.push_back(b);
            in = false;
            continue;
        }
        if (in) out.push_back(b);
    }
    return out;
}

bool VariableLength(unsigned char type) {
    return type == SND_SEQ_EVENT_SYSEX || type == SND_SEQ_EVENT_BOUNCE ||
           (type >= SND_SEQ_EVENT_USR_VAR0 && type <= SND_SEQ_EVENT_USR_VAR4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SeqEventDecoder decoder;
    std::vector<std::uint8_t> stream;
    std::vector<std::unique_ptr<std::uint8_t[]>> held;
    std::size_t i = 0;
    while (i + 14 <= size) {
        snd_seq_event_t event{};
        event.type = data[i];
        event.flags = data[i + 1];
        std::memcpy(&event.data, data + i + 2, std::min<std::size_t>(12, sizeof event.data));
        i += 14;
        std::unique_ptr<std::uint8_t[]> ext;
        std::size_t extLength = 0;
        if (VariableLength(event.type)) {
            if (i >= size) break;
            const std::size_t wanted = data[i++];
            extLength = std::min(wanted, size - i);
            ext = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(extLength, 1));
            std::memcpy(ext.get(), data + i, extLength);
            i += extLength;
            event.flags = static_cast<unsigned char>((event.flags & ~SND_SEQ_EVENT_LENGTH_MASK) |
                                                     SND_SEQ_EVENT_LENGTH_VARIABLE);
            event.data.ext.len = static_cast<unsigned int>(extLength);
            event.data.ext.ptr = extLength > 0 ? ext.get() : nullptr;
        } else {
            // Only a variable-length event carries a pointer.
            event.flags = static_cast<unsigned char>(event.flags & ~SND_SEQ_EVENT_LENGTH_MASK);
        }
        const std::size_t before = stream.size();
        const bool decoded = decoder.Decode(event, stream);
        const std::size_t added = stream.size() - before;
        FUZZ_CHECK(decoded == (added > 0));
        if (event.type == SND_SEQ_EVENT_SYSEX) {
            FUZZ_CHECK(added == extLength);
            FUZZ_CHECK(added == 0 || std::memcmp(stream.data() + before, ext.get(), added) == 0);
        } else {
            FUZZ_CHECK(added <= 16);
        }
        held.push_back(std::move(ext));
    }

    // The stream in pieces as the backend hands them over.
    MidiInputParser parser;
    Counting sink;
    const std::unique_ptr<std::uint8_t[]> copy =
        std::make_unique<std::uint8_t[]>(stream.size() + 1);
    std::copy(stream.begin(), stream.end(), copy.get());
    parser.Feed(copy.get(), stream.size(), sink);
    FUZZ_CHECK(sink.sysEx == SysExOf(stream));
    return 0;
}
