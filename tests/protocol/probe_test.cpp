// A probe: the product information request alone, judged as a download
// judges it, ended without a message or a prompt.
#include <gtest/gtest.h>

#include "tests/protocol/protocol_fixture.h"

namespace tamrisk::testing {
namespace {

using ::testing::ElementsAre;

struct ProbeCase {
    const char* name;
    int circuitType;  // the file's; -1: no file
    bool silent;
    Ending ending;
};

class Probe : public ProtocolTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, SendsTheRequestAloneAndEndsQuietly) {
    const ProbeCase& c = GetParam();
    std::string path;
    if (c.circuitType >= 0) {
        path =
            files_.Write("probe.vtf", 32 + 3 * 64, kInit, static_cast<std::uint8_t>(c.circuitType));
    }
    if (c.silent) SilentDevice();
    host_.onPrompt = [](int) {
        ADD_FAILURE() << "a probe prompted";
        return PromptAnswer::Cancel;
    };

    EXPECT_EQ(protocol_.StartProbe(0, 0, path), c.ending);

    EXPECT_EQ(protocol_.HowItEnded(), c.ending);
    for (const auto& f : host_.frames) EXPECT_EQ(f.bytes, kRequestFrame);
    if (c.silent) {
        EXPECT_THAT(FrameTimes(), ElementsAre(0, 3000, 6000, 9000, 12000, 15000));
    } else {
        EXPECT_THAT(FrameTimes(), ElementsAre(0));
        const std::uint8_t* types = protocol_.ProbedCircuitTypes();
        EXPECT_THAT(std::vector<std::uint8_t>(types, types + 3), ElementsAre(kCircuit, 0x7E, 0x7D));
    }
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_TRUE(host_.prompts.empty());
    ExpectClosedCleanly();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Probe,
    ::testing::Values(ProbeCase{"NoFile", -1, false, Ending::Answered},
                      ProbeCase{"FileThatMatches", kCircuit, false, Ending::Answered},
                      // 0x7E is at position 6, which this file's InitCommand does not read.
                      ProbeCase{"FileThatDoesNot", 0x7E, false, Ending::Mismatch},
                      ProbeCase{"NoReply", kCircuit, true, Ending::TimedOut}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Probe, ADownloadAfterAProbeRunsWhole) {
    // The probe's mode does not stay behind in the protocol.
    const std::string path = FileWithBlocks(3);
    EXPECT_EQ(protocol_.StartProbe(0, 0, ""), Ending::Answered);
    host_.ClearRecords();
    EXPECT_EQ(protocol_.StartDownload(0, 0, path), Ending::Complete);
    EXPECT_EQ(host_.messages, std::vector<std::string>{kCompleteText});
}

}  // namespace
}  // namespace tamrisk::testing
