// Installing the compiled table gives the services that were built, in
// their order, when a program sets none; a test's loopback comes after them.
#include <gtest/gtest.h>

#include "midi/mm/backends/compiled_backends.h"
#include "midi/mm/backends/loopback/loopback_backend.h"
#include "midi/mm/midi_backend.h"

namespace tamrisk::mm {
namespace {

TEST(DefaultBackends, TheBuiltServicesComeFirstAndAnAddedOneLast) {
    InstallCompiledBackends();
    const auto defaults = Backends();
    EXPECT_EQ(defaults.size(), static_cast<std::size_t>(TAMRISK_EXPECTED_BACKENDS));
    for (const auto& backend : defaults) EXPECT_NE(backend, nullptr);

    auto loopback = std::make_shared<LoopbackBackend>();
    AddBackend(loopback);
    const auto all = Backends();
    ASSERT_EQ(all.size(), defaults.size() + 1);
    EXPECT_EQ(all.back(), loopback);

    // Services that are not running add no devices, so the loopback's are
    // the last ones whatever else this machine offers.
    const UINT inputs = midiInGetNumDevs();
    const UINT outputs = midiOutGetNumDevs();
    ASSERT_GE(inputs, 1u);
    ASSERT_GE(outputs, 1u);
    MIDIINCAPSA inCaps{};
    MIDIOUTCAPSA outCaps{};
    ASSERT_EQ(midiInGetDevCapsA(inputs - 1, &inCaps, sizeof inCaps), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutGetDevCapsA(outputs - 1, &outCaps, sizeof outCaps), MMSYSERR_NOERROR);
    EXPECT_STREQ(inCaps.szPname, LoopbackBackend::kInputName);
    EXPECT_STREQ(outCaps.szPname, LoopbackBackend::kOutputName);
    SetBackends({});
}

}  // namespace
}  // namespace tamrisk::mm
