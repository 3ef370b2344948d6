// The ALSA backend's lists on the kernel's own sequencer ports: Midi
// Through, two VirMIDI cards, the USB MIDI device that snd-usb-audio drives
// and the gadget's side of it. Runs in the guest of scripts/alsa-vm.sh.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midi/mm/mm_api.h"
#include "midi/ports/midi_port_list.h"
#include "tests/vm/guest_support.h"

namespace tamrisk::vm {
namespace {

TEST(KernelPortsTest, ListsTheKernelsPortsBothWays) {
    for (const char* port : {kMidiThrough, kVirMidi0, kVirMidi1, kUsbMidi, kGadgetMidi}) {
        EXPECT_GE(InputNumber(port), 0) << port;
        EXPECT_GE(OutputNumber(port), 0) << port;
    }
}

TEST(KernelPortsTest, OnlyPortsThatLeadToADeviceAreHardware) {
    const auto names = OutputNames();
    for (mm::UINT d = 0; d < mm::midiOutGetNumDevs(); ++d) {
        mm::MIDIOUTCAPSA caps{};
        ASSERT_EQ(mm::midiOutGetDevCapsA(d, &caps, sizeof caps), mm::MMSYSERR_NOERROR);
        const std::string name = PortName(caps.szPname);
        const bool hardware =
            name.find(kUsbMidi) != std::string::npos || name.find(kGadgetMidi) != std::string::npos;
        EXPECT_EQ(caps.wTechnology == mm::MOD_MIDIPORT, hardware) << name;
    }
}

// Listed as "client:port", whole: a name past the classic 31 bytes stays
// apart from one that shares its start.
TEST(KernelPortsTest, NamesAreClientAndPortAndKeptWhole) {
    const auto inputs = InputNames();
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), "Midi Through:Midi Through Port-0"),
              inputs.end());
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), "Tamrisk USB MIDI:Tamrisk USB MIDI MIDI 1"),
              inputs.end());

    const std::string longClient = "A client named well past thirty-one bytes";
    std::vector<snd_seq_t*> peers;
    for (const char* suffix : {" one", " two"}) {
        snd_seq_t* seq = nullptr;
        ASSERT_GE(snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
        snd_seq_set_client_name(seq, (longClient + suffix).c_str());
        ASSERT_GE(snd_seq_create_simple_port(seq, "midi_out",
                                             SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                             SND_SEQ_PORT_TYPE_APPLICATION),
                  0);
        peers.push_back(seq);
    }
    const auto names = InputNames();
    for (snd_seq_t* seq : peers) snd_seq_close(seq);
    for (const char* suffix : {" one", " two"}) {
        const std::string name = longClient + suffix + ":midi_out";
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    }
}

std::string DefaultOutputName() {
    const MidiPortList list = ListMidiPorts();
    if (list.outputNames.empty()) return "(none)";
    return list.outputNames.at(static_cast<std::size_t>(list.defaultOutput));
}

// The default output is the last hardware port in device order; without
// one it is the first port.
TEST(KernelPortsTest, TheDefaultOutputIsTheLastHardwarePort) {
    ASSERT_TRUE(WaitForOutput(kUsbMidi, true, 20s));
    EXPECT_NE(DefaultOutputName().find(kUsbMidi), std::string::npos) << DefaultOutputName();

    ASSERT_TRUE(UnplugUsb());
    ASSERT_TRUE(WaitForOutput(kUsbMidi, false, 20s));
    ASSERT_TRUE(WaitForOutput(kGadgetMidi, false, 20s));
    const MidiPortList list = ListMidiPorts();
    EXPECT_EQ(list.defaultOutput, 0);
    EXPECT_NE(DefaultOutputName().find(kMidiThrough), std::string::npos) << DefaultOutputName();

    ASSERT_TRUE(PlugUsb());
    ASSERT_TRUE(WaitForOutput(kUsbMidi, true, 20s));
    EXPECT_NE(DefaultOutputName().find(kUsbMidi), std::string::npos) << DefaultOutputName();
}

}  // namespace
}  // namespace tamrisk::vm
