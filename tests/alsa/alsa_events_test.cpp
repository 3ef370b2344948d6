// Sequencer events to bytes, and ports to roles, without a sequencer device.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <vector>

#include "midi/mm/backends/alsa/alsa_port_class.h"
#include "midi/mm/backends/alsa/seq_event_decoder.h"
#include "midi/mm/midi_input_parser.h"
#include "tests/support/firmware_builder.h"

namespace tamrisk::mm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps the bytes from "from" up to, but not including, "to". The event only points into the
// vector, so the vector must outlive it and must not be resized meanwhile. Clearing comes first
// because the setter fills in only some of the fields.
snd_seq_event_t SysExPiece(Bytes& data, std::size_t from, std::size_t to) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_sysex(&event, static_cast<unsigned int>(to - from), data.data() + from);
    return event;
}

// Only the first piece starts with F0 and only the last ends with F7, so the decoder must pass on
// a piece that has neither.
TEST(SeqEventDecoderTest, AKernelSplitSysExComesOutAsItsPiecesInOrder) {
    // 600 bytes as the kernel delivers them: 256 + 256 + 88.
    Bytes sysex(600);
    sysex.front() = 0xF0;
    // Masking to seven bits keeps status bytes out of the body: index 127 gives 7F and index 128
    // gives 00. The bound leaves the last byte for F7.
    for (std::size_t i = 1; i + 1 < sysex.size(); ++i)
        sysex[i] = static_cast<std::uint8_t>(i & 0x7F);
    sysex.back() = 0xF7;

    SeqEventDecoder decoder;
    Bytes out;
    std::vector<std::size_t> sizes;
    for (auto [from, to] : {std::pair{0, 256}, {256, 512}, {512, 600}}) {
        // Decode appends to the output, so the growth in size is what this one piece contributed.
        const std::size_t before = out.size();
        ASSERT_TRUE(decoder.Decode(SysExPiece(sysex, from, to), out));
        sizes.push_back(out.size() - before);
    }
    // The sizes show that no piece is held back until the end arrives; the joined bytes alone
    // would not reveal that.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{256, 256, 88}));
    EXPECT_EQ(out, sysex);
}

// The channel goes into the low half of the status byte: a note-on for channel 0 starts with 90, a
// controller for channel 2 with B2.
TEST(SeqEventDecoderTest, ShortMessagesComeOutWholeWithTheirStatusByte) {
    snd_seq_event_t noteOn;
    snd_seq_ev_clear(&noteOn);
    snd_seq_ev_set_noteon(&noteOn, 0, 0x3C, 0x64);
    snd_seq_event_t clock;
    snd_seq_ev_clear(&clock);
    clock.type = SND_SEQ_EVENT_CLOCK;
    snd_seq_event_t control;
    snd_seq_ev_clear(&control);
    snd_seq_ev_set_controller(&control, 2, 7, 100);

    SeqEventDecoder decoder;
    struct Case {
        const snd_seq_event_t* event;
        Bytes bytes;
    };
    // The second note-on must not lean on running status.
    const Case cases[] = {{&noteOn, {0x90, 0x3C, 0x64}},
                          {&noteOn, {0x90, 0x3C, 0x64}},
                          {&clock, {0xF8}},
                          {&control, {0xB2, 0x07, 0x64}}};
    // One decoder serves all the cases. If it carried the status over from the first note-on, the
    // second would come out as 3C 64 without its 90.
    for (const Case& c : cases) {
        Bytes out;
        ASSERT_TRUE(decoder.Decode(*c.event, out));
        EXPECT_EQ(out, c.bytes);
    }
}

// What the layer's parser makes of decoded bytes.
class Recorder : public MidiInputParser::Sink {
public:
    void OnShortMessage(std::uint32_t packed) override { shorts.push_back(packed); }
    void OnShortError(std::uint32_t packed) override { errors.push_back(packed); }
    // A frame may arrive in several pieces, so they gather here until the parser reports its end
    // or a cut.
    void OnSysExBytes(const std::uint8_t* bytes, std::size_t count) override {
        current.insert(current.end(), bytes, bytes + count);
    }
    void OnSysExEnd() override {
        frames.push_back(current);
        current.clear();
    }
    // A cut frame is counted and its bytes dropped, so they cannot show up at the front of the
    // next one.
    void OnSysExCut() override {
        ++cuts;
        current.clear();
    }

    std::vector<std::uint32_t> shorts, errors;
    std::vector<Bytes> frames;
    Bytes current;
    int cuts = 0;
};

TEST(SeqEventDecoderTest, ShortEventsBesideTheDevicesFramesLeaveThemWhole) {
    // Other senders' events around two frames, as the sequencer merges
    // everything connected to the port. Each short event is decoded with its
    // own status byte, so nothing of it leans on or into a frame.
    Bytes ack = testing::Ack();
    Bytes info = testing::ProductInfo(0x11, 0x22, 0x33);
    std::vector<snd_seq_event_t> shorts;
    // Each event is cleared before the given function fills it, so fields the function leaves
    // alone are zero.
    auto add = [&](auto set) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        set(event);
        shorts.push_back(event);
    };
    add([](snd_seq_event_t& e) { snd_seq_ev_set_noteon(&e, 1, 0x3C, 0x64); });
    add([](snd_seq_event_t& e) { snd_seq_ev_set_noteoff(&e, 1, 0x3C, 0x40); });
    add([](snd_seq_event_t& e) { snd_seq_ev_set_keypress(&e, 2, 0x3C, 0x10); });
    add([](snd_seq_event_t& e) { snd_seq_ev_set_controller(&e, 3, 7, 100); });
    add([](snd_seq_event_t& e) { snd_seq_ev_set_pgmchange(&e, 4, 5); });
    add([](snd_seq_event_t& e) { snd_seq_ev_set_chanpress(&e, 5, 0x40); });
    add([](snd_seq_event_t& e) { snd_seq_ev_set_pitchbend(&e, 6, 100); });
    // These messages have no data bytes, so setting the type is enough.
    for (snd_seq_event_type_t type :
         {SND_SEQ_EVENT_CLOCK, SND_SEQ_EVENT_START, SND_SEQ_EVENT_CONTINUE, SND_SEQ_EVENT_STOP,
          SND_SEQ_EVENT_SENSING, SND_SEQ_EVENT_TUNE_REQUEST}) {
        add([type](snd_seq_event_t& e) { e.type = type; });
    }
    add([](snd_seq_event_t& e) {
        e.type = SND_SEQ_EVENT_SONGPOS;
        // The position does not fit seven bits, so both data bytes are used: 0x101 is 2 * 128 + 1,
        // sent as 01 02.
        e.data.control.value = 0x101;
    });

    SeqEventDecoder decoder;
    MidiInputParser parser;
    Recorder recorder;
    // A failed assertion leaves only this lambda, not the test. The type is widened to int so that
    // the message shows a number instead of a character.
    auto feed = [&](const snd_seq_event_t& event) {
        Bytes out;
        ASSERT_TRUE(decoder.Decode(event, out)) << int{event.type};
        parser.Feed(out.data(), out.size(), recorder);
    };
    // The short events go before, between and after the two frames, all through one decoder and
    // one parser, so state left over from either kind would disturb what follows.
    for (Bytes* frame : {&ack, &info}) {
        for (const auto& event : shorts) feed(event);
        feed(SysExPiece(*frame, 0, frame->size()));
    }
    for (const auto& event : shorts) feed(event);
    EXPECT_EQ(recorder.frames, (std::vector<Bytes>{ack, info}));
    // Fourteen short events are fed three times, which makes 42; none may be lost or doubled.
    EXPECT_EQ(recorder.shorts.size(), 3 * shorts.size());
    EXPECT_TRUE(recorder.errors.empty());
    EXPECT_EQ(recorder.cuts, 0);
}

// A subscription notice and a SysEx of length zero both yield false, and the output stays
// untouched.
TEST(SeqEventDecoderTest, EventsWithoutMidiGiveNothing) {
    snd_seq_event_t subscribed;
    snd_seq_ev_clear(&subscribed);
    subscribed.type = SND_SEQ_EVENT_PORT_SUBSCRIBED;
    snd_seq_event_t emptySysEx;
    snd_seq_ev_clear(&emptySysEx);
    snd_seq_ev_set_sysex(&emptySysEx, 0, nullptr);

    SeqEventDecoder decoder;
    Bytes out;
    EXPECT_FALSE(decoder.Decode(subscribed, out));
    EXPECT_FALSE(decoder.Decode(emptySysEx, out));
    EXPECT_TRUE(out.empty());
}

// A port that can be read from is an input for this program, and one that can be written to is an
// output. Each direction needs its plain bit and its subscription bit together, and the no-export
// bit rules out both.
TEST(AlsaPortClassTest, CapabilitiesDecideInputAndOutput) {
    constexpr unsigned R = SND_SEQ_PORT_CAP_READ, SR = SND_SEQ_PORT_CAP_SUBS_READ,
                       W = SND_SEQ_PORT_CAP_WRITE, SW = SND_SEQ_PORT_CAP_SUBS_WRITE,
                       DUPLEX = SND_SEQ_PORT_CAP_DUPLEX, HIDDEN = SND_SEQ_PORT_CAP_NO_EXPORT;
    struct Case {
        unsigned caps;
        bool input;
        bool output;
    };
    const Case cases[] = {
        {R | SR | W | SW | DUPLEX, true, true},  // a USB MIDI interface
        {R | SR, true, false},
        {W | SW, false, true},
        {R, false, false},  // readable but no subscribing
        {W, false, false},
        {R | SR | W | SW | HIDDEN, false, false},
        {0, false, false},
    };
    // The two directions are checked separately for every row, so a port may be both, one or
    // neither.
    for (const Case& c : cases) {
        EXPECT_EQ(IsAlsaInputPort(c.caps), c.input) << std::hex << c.caps;
        EXPECT_EQ(IsAlsaOutputPort(c.caps), c.output) << std::hex << c.caps;
    }
}

// A synthesizer bit outweighs the port bits: with the hardware bit it gives MOD_SYNTH, without it
// MOD_SWSYNTH. Among the rest, the hardware bit or the port bit gives MOD_MIDIPORT, but the port
// bit beside the software bit does not. A type of 0 falls to MOD_SWSYNTH.
TEST(AlsaPortClassTest, TypesDecideTheTechnology) {
    constexpr unsigned GENERIC = SND_SEQ_PORT_TYPE_MIDI_GENERIC, HW = SND_SEQ_PORT_TYPE_HARDWARE,
                       PORT = SND_SEQ_PORT_TYPE_PORT, SW = SND_SEQ_PORT_TYPE_SOFTWARE,
                       APP = SND_SEQ_PORT_TYPE_APPLICATION,
                       SYNTHESIZER = SND_SEQ_PORT_TYPE_SYNTHESIZER, SYNTH = SND_SEQ_PORT_TYPE_SYNTH,
                       GM = SND_SEQ_PORT_TYPE_MIDI_GM;
    struct Case {
        const char* what;
        unsigned type;
        WORD technology;
    };
    const Case cases[] = {
        {"USB or DIN MIDI interface", GENERIC | HW | PORT, MOD_MIDIPORT},
        {"hardware port, type bit alone", HW, MOD_MIDIPORT},
        {"port to an outside device", GENERIC | PORT, MOD_MIDIPORT},
        {"sound card synth (OPL)", GENERIC | GM | HW | SYNTHESIZER, MOD_SYNTH},
        {"hardware synth, old bit", HW | SYNTH, MOD_SYNTH},
        {"software synth (FluidSynth)", GENERIC | GM | SYNTHESIZER | APP, MOD_SWSYNTH},
        {"Midi Through", GENERIC | SW | PORT, MOD_SWSYNTH},
        {"another program", GENERIC | APP, MOD_SWSYNTH},
        {"no type at all", 0, MOD_SWSYNTH},
    };
    for (const Case& c : cases) EXPECT_EQ(AlsaPortTechnology(c.type), c.technology) << c.what;
}

}  // namespace
}  // namespace tamrisk::mm
