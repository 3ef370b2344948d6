// The ALSA backend where the machine has no sequencer device (as in CI),
// and, where it has one, what it must leave out of its lists.
#include "midi/mm/backends/alsa/alsa_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tamrisk::mm {
namespace {

// OpenInput takes its listener by reference, so even an open that is expected to fail needs one.
class RecordingListener : public InputListener {
public:
    void OnMidiBytes(const std::uint8_t*, std::size_t) override {}
};

// F_OK asks only whether the device node exists, so one that exists but may not be opened still
// counts as present.
bool HaveSequencer() {
    return access("/dev/snd/seq", F_OK) == 0;
}

// Both output streams are captured around the listing because the ALSA library reports errors on
// stderr by default, and a machine without a sequencer should cause no output.
TEST(AlsaBackendTest, ListsQuietlyAndNeverOffersTheSystemClientOrItself) {
    auto backend = MakeAlsaBackend();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const auto inputs = backend->ListInputs();
    const auto outputs = backend->ListOutputs();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    if (!HaveSequencer()) {
        EXPECT_TRUE(inputs.empty());
        EXPECT_TRUE(outputs.empty());
    }
    for (const auto& list : {inputs, outputs}) {
        for (const PortInfo& port : list) {
            // Searching backwards from position 0 can match only at the start, so "0:1" is
            // rejected while "10:0" passes.
            EXPECT_NE(port.id.rfind("0:", 0), 0u) << port.id;
            EXPECT_NE(port.name.rfind("tamrisk-flash", 0), 0u) << port.name;
        }
    }
}

TEST(AlsaBackendTest, OpeningWithoutASequencerFailsWithACode) {
    if (HaveSequencer()) GTEST_SKIP() << "this machine has an ALSA sequencer";
    auto backend = MakeAlsaBackend();
    RecordingListener listener;
    std::unique_ptr<InputConnection> in;
    std::unique_ptr<OutputConnection> out;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(backend->OpenInput({"14:0", "Midi Through Port-0", MOD_SWSYNTH}, listener, in),
              MMSYSERR_NOTENABLED);
    EXPECT_EQ(backend->OpenOutput({"14:0", "Midi Through Port-0", MOD_SWSYNTH}, out),
              MMSYSERR_NOTENABLED);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
}

// This runs with or without a sequencer, so a bad id must give the same code on both kinds of
// machine. 300 does not fit the single byte that a sequencer address has for the client.
TEST(AlsaBackendTest, AnIdThatIsNoAddressIsRefused) {
    auto backend = MakeAlsaBackend();
    std::unique_ptr<OutputConnection> out;
    for (const char* id : {"", "14", "14:", "x:0", "14:0:1", "300:0", "-1:0"}) {
        EXPECT_EQ(backend->OpenOutput({id, "", MOD_SWSYNTH}, out), MMSYSERR_BADDEVICEID) << id;
    }
}

}  // namespace
}  // namespace tamrisk::mm
