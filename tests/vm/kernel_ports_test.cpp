// The ALSA backend's lists on the kernel's own sequencer ports: Midi
// Through, two VirMIDI cards, the USB MIDI device that snd-usb-audio drives
// and the gadget's side of it. Runs in the guest of scripts/alsa-vm.sh.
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
        const bool hardware = name.find(kUsbMidi) != std::string::npos ||
                              name.find(kGadgetMidi) != std::string::npos;
        EXPECT_EQ(caps.wTechnology == mm::MOD_MIDIPORT, hardware) << name;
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
