#include "midi/mm/backends/alsa/seq_event_decoder.h"

namespace tamrisk::mm {
namespace {
// Longer than any channel, system common or realtime message.
constexpr long kShortMessageMax = 16;
}  // namespace

SeqEventDecoder::SeqEventDecoder() {
    if (snd_midi_event_new(kShortMessageMax, &codec_) == 0) {
        // Every message with its own status byte: the layer sees each whole.
        snd_midi_event_no_status(codec_, 1);
    }
}

SeqEventDecoder::~SeqEventDecoder() {
    if (codec_ != nullptr) snd_midi_event_free(codec_);
}

bool SeqEventDecoder::Decode(const snd_seq_event_t& event, std::vector<std::uint8_t>& out) {
    if (event.type == SND_SEQ_EVENT_SYSEX) {
        const auto* data = static_cast<const std::uint8_t*>(event.data.ext.ptr);
        if (data == nullptr || event.data.ext.len == 0) return false;
        out.insert(out.end(), data, data + event.data.ext.len);
        return true;
    }
    if (codec_ == nullptr) return false;
    unsigned char bytes[kShortMessageMax];
    const long count = snd_midi_event_decode(codec_, bytes, sizeof bytes, &event);
    if (count <= 0) return false;
    out.insert(out.end(), bytes, bytes + count);
    return true;
}

}  // namespace tamrisk::mm
