// Sequencer events back into raw MIDI bytes. The kernel hands a long SysEx
// over as several SYSEX events of up to 256 bytes each; their data passes
// through unchanged and in order, and the layer joins the pieces.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <vector>

namespace tamrisk::mm {

class SeqEventDecoder {
public:
    SeqEventDecoder();
    ~SeqEventDecoder();
    SeqEventDecoder(const SeqEventDecoder&) = delete;
    SeqEventDecoder& operator=(const SeqEventDecoder&) = delete;

    // Appends the event's MIDI bytes to `out`; false for events that carry
    // none (subscriptions, port announcements, ...).
    bool Decode(const snd_seq_event_t& event, std::vector<std::uint8_t>& out);

private:
    snd_midi_event_t* codec_ = nullptr;
};

}  // namespace tamrisk::mm
