// The ALSA backend on the kernel's own sequencer ports: Midi Through, two
// VirMIDI cards, the USB MIDI device that snd-usb-audio drives and the
// gadget's side of it. Runs in the guest of scripts/alsa-vm.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midi/ports/midi_port_list.h"
#include "midi/mm/mm_api.h"

namespace tamrisk {
namespace {

struct Output {
    std::string name;
    mm::WORD technology;
};

std::vector<Output> Outputs() {
    std::vector<Output> outputs;
    for (mm::UINT d = 0; d < mm::midiOutGetNumDevs(); ++d) {
        mm::MIDIOUTCAPSA caps{};
        if (mm::midiOutGetDevCapsA(d, &caps, sizeof caps) == mm::MMSYSERR_NOERROR) {
            outputs.push_back({PortName(caps.szPname), caps.wTechnology});
        }
    }
    return outputs;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(KernelPortsTest, ListsTheKernelsPortsBothWays) {
    const MidiPortList list = ListMidiPorts();
    for (const char* name : {"Midi Through Port-0", "VirMIDI 0-0", "VirMIDI 0-1",
                             "Tamrisk USB MIDI MIDI 1", "f_midi"}) {
        EXPECT_TRUE(Has(list.inputNames, name)) << name;
        EXPECT_TRUE(Has(list.outputNames, name)) << name;
    }
}

TEST(KernelPortsTest, SoftwarePortsAreNoHardwareAndTheUsbDeviceIs) {
    for (const Output& out : Outputs()) {
        const bool hardware = out.name == "Tamrisk USB MIDI MIDI 1" || out.name == "f_midi";
        EXPECT_EQ(out.technology == mm::MOD_MIDIPORT, hardware) << out.name;
    }
}

}  // namespace
}  // namespace tamrisk
