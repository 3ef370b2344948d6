// Whole downloads against the scripted device, and the circuit type check.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/user_texts.h"
#include "tests/protocol/protocol_fixture.h"

namespace tamrisk::testing {
namespace {

using ::testing::ElementsAre;

// A file is a 32-byte header followed by 64-byte blocks, the last one padded. 200 bytes leave 168
// after the header, which is two full blocks and 40 bytes more, so 3 blocks.
struct FileCase {
    std::size_t size;
    int blocks;
};

class WholeDownload : public ProtocolTest, public ::testing::WithParamInterface<FileCase> {};

// No modal script is set, so the fake's ShowModal lets the scripted device answer each frame in
// turn. StartDownload therefore returns with the whole download behind it, and the test compares
// the complete records.
TEST_P(WholeDownload, SendsEveryBlockAndCompletes) {
    const auto [size, blocks] = GetParam();
    const std::string path = files_.Write("image.vtr", size, kInit, kCircuit);
    // A message must come up with the timer already stopped, or ticks could go on resending behind
    // it.
    host_.onMessage = [&](const std::string&) { EXPECT_FALSE(host_.timerRunning); };

    protocol_.StartDownload(1, 2, path);

    std::vector<Bytes> expectedFrames{kRequestFrame, ExpectedFrame(kInit, blocks)};
    std::vector<std::string> expectedStatus{kRequestingText, kInitializingText};
    // Progress is 0 with the request, 2 with the initialize, 2 + k when block k is sent and blocks
    // + 3 after the last acknowledgement. Three blocks give 0, 2, 3, 4, 5, 6; the value 1 does not
    // occur.
    std::vector<std::int32_t> expectedProgress{0, 2};
    for (int k = 1; k <= blocks; ++k) {
        expectedFrames.push_back(ExpectedFrame(0x6F, k, files_.Block(path, k)));
        expectedStatus.push_back(BlockText(k, blocks));
        expectedProgress.push_back(2 + k);
    }
    expectedProgress.push_back(blocks + 3);

    std::vector<Bytes> sent;
    for (const auto& f : host_.frames) sent.push_back(f.bytes);
    EXPECT_EQ(sent, expectedFrames);
    EXPECT_EQ(host_.statuses, expectedStatus);
    EXPECT_EQ(host_.progressValues, expectedProgress);
    EXPECT_EQ(host_.ProgressMaximum(), blocks + 3);
    EXPECT_THAT(host_.messages, ElementsAre(kCompleteText));
    EXPECT_THAT(host_.opened, ElementsAre("in 1", "out 2"));
    EXPECT_EQ(host_.showModalCalls, 1);
    EXPECT_TRUE(host_.prompts.empty());
    EXPECT_TRUE(host_.traces.empty());
    // blocks + 2 is the number of frames sent, and equally of replies received: the request, the
    // initialize and the blocks.
    EXPECT_EQ(host_.dumps, static_cast<std::size_t>(blocks) + 2);
    // Completion has no state of its own. The protocol stays in dsBlocks with the current block
    // one past the last, and EndDecided tells that it is over.
    EXPECT_EQ(protocol_.State(), dsBlocks);
    EXPECT_EQ(protocol_.CurrentBlock(), blocks + 1);
    EXPECT_EQ(protocol_.BlockCount(), blocks);
    EXPECT_TRUE(protocol_.EndDecided());
    ExpectClosedCleanly();
}

// The sizes sit on the edges of the block count: 33 has a single data byte, 96 fills one block
// exactly, and 97 spills one byte into a second.
INSTANTIATE_TEST_SUITE_P(Files, WholeDownload,
                         ::testing::Values(FileCase{200, 3}, FileCase{33, 1}, FileCase{96, 1},
                                           FileCase{97, 2}, FileCase{32 + 16 * 64, 16}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

// The 200-byte file step by step, against literal frames.
TEST_F(ProtocolTest, WorkedExampleOfThreeBlocks) {
    const std::string path = files_.Write("worked.vtf", 200, kInit, kCircuit);
    struct Step {
        DownloadState state;
        int block;
        std::int32_t progress;
        std::string status;
    };
    std::vector<Step> steps;
    // The script replaces the automatic device, so the protocol can be looked at between two
    // replies. The request has already gone out at time 0, before the dialog is shown.
    host_.modal = [&] {
        EXPECT_EQ(host_.frames.back().bytes, kRequestFrame);
        EXPECT_EQ(host_.frames.back().at, 0);
        EXPECT_TRUE(host_.timerRunning);
        // Five replies cover the run: the product info, the acknowledgement of the initialize, and
        // one for each of the three blocks.
        for (int reply = 0; reply < 5; ++reply) {
            host_.Deliver(reply == 0 ? ProductInfo(kCircuit, 0, 0) : Ack());
            steps.push_back({protocol_.State(), protocol_.CurrentBlock(), host_.Progress(),
                             host_.statuses.back()});
        }
    };

    protocol_.StartDownload(0, 0, path);

    ASSERT_EQ(steps.size(), 5u);
    // Each row is the situation after one reply. In the last row the block number has moved on to
    // 4 and progress to 6, but the status still names block 3, as there is no fourth block to
    // announce.
    const Step expected[] = {{dsInitialize, 0, 2, texts::kInitializingDownload},
                             {dsBlocks, 1, 3, texts::DownloadingBlock(1, 3)},
                             {dsBlocks, 2, 4, texts::DownloadingBlock(2, 3)},
                             {dsBlocks, 3, 5, texts::DownloadingBlock(3, 3)},
                             {dsBlocks, 4, 6, texts::DownloadingBlock(3, 3)}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].state, expected[i].state);
        // The block number is compared from the second step on; during the initialize it is not
        // part of what the test promises.
        if (i > 0) {
            EXPECT_EQ(steps[i].block, expected[i].block);
        }
        EXPECT_EQ(steps[i].progress, expected[i].progress);
        EXPECT_EQ(steps[i].status, expected[i].status);
    }
    ASSERT_EQ(host_.frames.size(), 5u);
    // The byte after the four-byte prefix is the command, here the file's InitCommand, and the
    // next three carry the block count, 3.
    EXPECT_EQ(host_.frames[1].bytes,
              (Bytes{0xF0, 0x00, 0x2E, 0x51, 0x20, 0x00, 0x00, 0x03, 0x22, 0xF7}));
    // Block 3: file bytes 160..199, then 24 bytes 0xFF.
    Bytes last = host_.frames[4].bytes;
    // The 138 bytes are 8 before the data, 128 for the 64 data bytes at two bytes each, and 2 at
    // the end.
    ASSERT_EQ(last.size(), 138u);
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 8),
              (Bytes{0xF0, 0x00, 0x2E, 0x51, 0x6F, 0x00, 0x00, 0x03}));
    // Block 3 starts at file offset 32 + 2 * 64 = 160, so 40 bytes are real and 40 to 63 are
    // padding. Each 0xFF travels as two halves of 0x0F, which fill positions 88 to 135 of the
    // frame.
    for (int i = 40; i < 64; ++i) {
        EXPECT_EQ(last[8 + 2 * i], 0x0F);
        EXPECT_EQ(last[9 + 2 * i], 0x0F);
    }
    EXPECT_EQ(host_.ProgressMaximum(), 6);
    EXPECT_THAT(host_.progressValues, ElementsAre(0, 2, 3, 4, 5, 6));
    EXPECT_THAT(host_.messages, ElementsAre(kCompleteText));
    ExpectClosedCleanly();
}

// Acknowledgements are not read beyond their command byte.
TEST_F(ProtocolTest, AnyAcknowledgementAdvancesToTheNextBlock) {
    const std::string path = FileWithBlocks(3);
    host_.modal = [&] {
        host_.Deliver(ProductInfo(kCircuit, 0, 0));
        host_.Deliver(Ack());
        Bytes long_ack = Reply(0x70, {0x7F, 0x7F, 0x7F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
        host_.Deliver(long_ack);
        host_.Deliver(Reply(0x70, {0x00, 0x00, 0x09}));  // names block 9
        // The first acknowledgement answers the initialize and brings block 1; the long one brings
        // block 2 and the last one block 3, whatever number it carries.
        EXPECT_EQ(protocol_.CurrentBlock(), 3);
        // Block 3 is left unacknowledged, so the script has to end the download itself before the
        // showing returns.
        protocol_.EndDownload();
    };
    protocol_.StartDownload(0, 0, path);
    EXPECT_EQ(host_.statuses.back(), BlockText(3, 3));
    EXPECT_EQ(host_.frames.back().bytes, ExpectedFrame(0x6F, 3, files_.Block(path, 3)));
}

struct CircuitCase {
    std::uint8_t initCommand;
    std::uint8_t at5, at6, at7;
    bool accepted;
};

class CircuitType : public ProtocolTest, public ::testing::WithParamInterface<CircuitCase> {};

// The file's InitCommand picks the reply byte compared with its CircuitType (0x42).
TEST_P(CircuitType, IsTakenFromThePositionThatInitCommandSelects) {
    const CircuitCase c = GetParam();
    // 72 bytes leave 40 after the header, which makes one block. An accepted device thus sees
    // three frames: request, initialize, block.
    const std::string path = files_.Write("one.vte", 72, c.initCommand, 0x42);
    host_.device.circuitTypes[0] = c.at5;
    host_.device.circuitTypes[1] = c.at6;
    host_.device.circuitTypes[2] = c.at7;
    // Starts as true so that the check below also fails when no message is shown at all.
    bool timerWhileMessage = true;
    host_.onMessage = [&](const std::string&) { timerWhileMessage = host_.timerRunning; };

    protocol_.StartDownload(0, 0, path);

    EXPECT_FALSE(timerWhileMessage);
    if (c.accepted) {
        ASSERT_EQ(host_.frames.size(), 3u);
        EXPECT_EQ(host_.frames[1].bytes, ExpectedFrame(c.initCommand, 1));
        EXPECT_THAT(host_.progressValues, ElementsAre(0, 2, 3, 4));
        EXPECT_THAT(host_.messages, ElementsAre(kCompleteText));
    } else {
        // A mismatch is found in the reply to the request, before anything else is sent: one
        // frame, one status, progress still at 0, and the state not moved on.
        EXPECT_EQ(host_.frames.size(), 1u);
        EXPECT_THAT(host_.statuses, ElementsAre(kRequestingText));
        EXPECT_THAT(host_.progressValues, ElementsAre(0));
        EXPECT_EQ(host_.Progress(), 0);
        EXPECT_THAT(host_.messages, ElementsAre(kMismatchText));
        EXPECT_EQ(protocol_.State(), dsProductInfo);
    }
    ExpectClosedCleanly();
}

// InitCommand 0x20 selects the first of the three bytes and 0x00 the second; 0x01 and 0x7F both
// select the third. The rows that differ carry 0x42 in the two other positions, so a comparison
// with the wrong byte would accept them.
INSTANTIATE_TEST_SUITE_P(Positions, CircuitType,
                         ::testing::Values(CircuitCase{0x00, 0x11, 0x42, 0x33, true},
                                           CircuitCase{0x00, 0x42, 0x11, 0x42, false},
                                           CircuitCase{0x20, 0x42, 0x11, 0x33, true},
                                           CircuitCase{0x20, 0x11, 0x42, 0x42, false},
                                           CircuitCase{0x01, 0x11, 0x22, 0x42, true},
                                           CircuitCase{0x7F, 0x42, 0x42, 0x11, false}),
                         [](const auto& info) {
                             // The outcome is part of the name because 0x00 and 0x20 occur twice
                             // and gtest wants unique names. "Init00_Matches" takes 15 bytes with
                             // its terminator.
                             char name[24];
                             std::snprintf(name, sizeof name, "Init%02X_%s", info.param.initCommand,
                                           info.param.accepted ? "Matches" : "Differs");
                             return std::string(name);
                         });

}  // namespace
}  // namespace tamrisk::testing
