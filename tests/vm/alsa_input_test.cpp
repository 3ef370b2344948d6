// The ALSA backend's input on the kernel's Midi Through port, which hands
// back what our output writes to it. Runs in the guest of scripts/alsa-vm.sh.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "midi/mm/backends/alsa/alsa_backend.h"
#include "tests/support/self_stopping_listener.h"
#include "tests/vm/guest_support.h"

namespace tamrisk::vm {
namespace {

// The port listed as "client:`port`".
const mm::PortInfo* Find(const std::vector<mm::PortInfo>& ports, const std::string& port) {
    for (const auto& p : ports) {
        if (p.name.size() > port.size() &&
            p.name.compare(p.name.size() - port.size() - 1, std::string::npos, ":" + port) == 0) {
            return &p;
        }
    }
    return nullptr;
}

TEST(AlsaInputTest, AListenerMayStopItsOwnInputFromInsideItsCallback) {
    const auto backend = mm::MakeAlsaBackend();
    const auto inputs = backend->ListInputs();
    const auto outputs = backend->ListOutputs();
    const mm::PortInfo* source = Find(inputs, kMidiThrough);
    const mm::PortInfo* destination = Find(outputs, kMidiThrough);
    ASSERT_TRUE(source != nullptr && destination != nullptr) << "no " << kMidiThrough;

    testing::SelfStoppingListener stopper(3);
    std::unique_ptr<mm::InputConnection> in;
    std::unique_ptr<mm::OutputConnection> out;
    ASSERT_EQ(backend->OpenInput(*source, stopper, in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(backend->OpenOutput(*destination, out), mm::MMSYSERR_NOERROR);
    stopper.Attach(in.get());
    testing::CheckAListenerStopsItsOwnInput(*in, stopper, [&](const std::vector<std::uint8_t>& m) {
        return out->Send(m.data(), m.size()) == mm::MMSYSERR_NOERROR;
    });
}

}  // namespace
}  // namespace tamrisk::vm
