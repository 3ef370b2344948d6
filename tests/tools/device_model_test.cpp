// The simulated device: what it accepts, what it answers, the faults it
// plays and its timing.
#include "tools/devsim/device_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/sysex_frame.h"
#include "tools/devsim/block_store.h"
#include "tools/devsim/frame_check.h"
#include "tools/devsim/frame_log.h"
#include "tools/devsim/run_report.h"
#include "tools/devsim/sysex_assembler.h"

namespace tamrisk::devsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the device model and the parts around it with frames fed straight in, and compares the
// replies, counts, image and reports with literal values. Frame and Block build what a host would
// send; Device passes them to a DeviceModel and collects the outgoing frames, each with its bytes
// and due time. Time is an argument in microseconds, so silences and cable delays are tested
// without waiting. The model keeps its state between frames, so the order of feeding matters: the
// tests announce a block count before they send blocks. The later tests take the assembler, block
// store, frame log and JSON events separately.
Bytes Frame(std::uint8_t command, std::uint32_t value, const std::uint8_t* data = nullptr,
            int count = 0) {
    FrameBuffer buffer{};
    const int n = BuildFrame(buffer, command, value, data, count);
    return Bytes(buffer.begin(), buffer.begin() + n);
}

// The 64 data bytes count up from fill and wrap at 256, so a misplaced byte shows as well as a
// misplaced block: fill 0xF0 gives F0 to FF, then 00 from byte 16 on.
Bytes Block(std::uint32_t number, std::uint8_t fill) {
    std::uint8_t data[64];
    for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(fill + i);
    return Frame(cmdBlock, number, data, 64);
}

// The next to last byte is the low seven bits of the sum of the bytes between F0 and itself: 2E +
// 51 + 70 = EF, which leaves 6F.
const Bytes kAck{0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x6F, 0xF7};

// A model fed the frames of a whole download of `blocks` blocks and returns
// every reply in order.
struct Device {
    explicit Device(DeviceOptions options) : model(options) {}
    // Gives back only what this one frame caused, since the list starts empty on each call; an
    // empty result means that the device stayed silent.
    std::vector<OutgoingFrame> Feed(const Bytes& frame, Micros at = 0) {
        std::vector<OutgoingFrame> out;
        model.Receive(frame.data(), frame.size(), at, out);
        return out;
    }
    // Sends on without looking at the replies, so a dropped or damaged one causes no retry. With
    // no fault, reply 1 is the product information, reply 2 acknowledges the initialize message
    // and reply k + 2 acknowledges block k. The fault numbers below rest on this order.
    std::vector<Bytes> Download(std::uint32_t blocks) {
        std::vector<Bytes> replies;
        auto take = [&](const std::vector<OutgoingFrame>& out) {
            for (const auto& r : out) replies.push_back(r.bytes);
        };
        take(Feed(Frame(cmdProductInfo, 0)));
        take(Feed(Frame(0x20, blocks)));
        for (std::uint32_t k = 1; k <= blocks; ++k)
            take(Feed(Block(k, static_cast<std::uint8_t>(k))));
        return replies;
    }
    DeviceModel model;
};

TEST(FrameCheck, FaultsOfReceivedFrames) {
    Bytes request = Frame(cmdProductInfo, 0);
    Bytes block = Block(1, 0);
    struct Case {
        const char* name;
        Bytes frame;
        unsigned faults;
    };
    auto with = [](Bytes b, std::size_t pos, std::uint8_t v) {
        b[pos] = v;
        return b;
    };
    // Puts a matching checksum back after a byte was changed, so that the case shows its own fault
    // and not a checksum fault as well. The sum leaves out F0, the checksum and F7, hence size -
    // 3: seven bytes of a ten-byte frame.
    auto checksummed = [](Bytes b) {
        b[b.size() - 2] = static_cast<std::uint8_t>(SysExChecksum(b.data() + 1, int(b.size()) - 3));
        return b;
    };
    const std::vector<Case> cases = {
        {"request", request, ffNone},
        {"block", block, ffNone},
        {"initialize", Frame(0x20, 300), ffNone},
        {"no F0", with(request, 0, 0xF1), ffFraming},
        {"no F7", with(request, 9, 0x77), ffFraming},
        {"status byte inside", checksummed(with(request, 6, 0x90)), ffHighBit},
        {"other manufacturer", checksummed(with(request, 2, 0x2F)), ffManufacturer},
        {"block of 10 bytes", checksummed(with(request, 4, cmdBlock)), ffLength},
        {"request of 138 bytes", checksummed(with(block, 4, cmdProductInfo)), ffLength},
        {"wrong checksum", with(request, 8, 0x4E), ffChecksum},
        {"data half above 0x0F", checksummed(with(block, 20, 0x10)), ffDataHalf},
        {"empty", {}, ffFraming | ffLength},
        {"F0 F7 alone", {0xF0, 0xF7}, ffLength},
    };
    for (const auto& c : cases) {
        // Compares the whole mask, so a fault reported in addition fails the case just as a missed
        // one does.
        EXPECT_EQ(CheckFrame(c.frame.data(), c.frame.size()), c.faults) << c.name;
    }
}

TEST(DeviceModel, AnswersTheDialogueWithLiteralFrames) {
    DeviceOptions options;
    options.circuitTypes = {0x11, 0x22, 0x33};
    Device run(options);
    const auto replies = run.Download(2);
    ASSERT_EQ(replies.size(), 4u);
    // The three circuit types fill the value bytes and count in the checksum: 2E + 51 + 75 + 11 +
    // 22 + 33 = 15A, whose low seven bits are 5A.
    EXPECT_EQ(replies[0], (Bytes{0xF0, 0x00, 0x2E, 0x51, 0x75, 0x11, 0x22, 0x33, 0x5A, 0xF7}));
    // The acknowledgement of the initialize message and those of both blocks are the same bytes;
    // no block number comes back, so a host can tell them apart only by their order.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(replies[i], kAck);
    EXPECT_TRUE(run.model.DownloadComplete());
    EXPECT_EQ(run.model.Blocks().AnnouncedBlocks(), 2u);
    EXPECT_EQ(run.model.Blocks().InitCommand(), 0x20);
    EXPECT_EQ(run.model.Counts().Errors(), 0u);
}

TEST(DeviceModel, DecodesBlocksByNumber) {
    Device run(DeviceOptions{});
    // Command 0x00 announces the block count here, where the other tests use 0x20; the model takes
    // both as an initialize message.
    run.Feed(Frame(0x00, 3));
    // Out of order and one block twice: each lands at its own place.
    run.Feed(Block(3, 0x30));
    // This first copy of block 1 has a different fill from the next one, so the image check also
    // proves that the later copy replaces the earlier.
    run.Feed(Block(1, 0xF0));
    run.Feed(Block(1, 0x10));
    // Three block frames have arrived but only two different numbers, so completeness must not be
    // judged by counting frames.
    EXPECT_FALSE(run.model.DownloadComplete());
    run.Feed(Block(2, 0x20));
    EXPECT_TRUE(run.model.DownloadComplete());
    const Bytes image = run.model.Blocks().ImageBytes();
    ASSERT_EQ(image.size(), 192u);
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 64; ++i) {
            // Block k + 1 starts at byte k * 64, as blocks are numbered from 1. For k = 2 and i =
            // 63 the expected byte is 0x30 + 63 = 0x6F.
            ASSERT_EQ(image[k * 64 + i], static_cast<std::uint8_t>((k + 1) * 0x10 + i))
                << k << " " << i;
        }
    }
    EXPECT_EQ(run.model.Blocks().Repeats(), 1u);
}

TEST(DeviceModel, DecodesTheWorkedBlockFrame) {
    // Block 5: A5 then 63 bytes FF, as the host sends it.
    Bytes frame{0xF0, 0x00, 0x2E, 0x51, 0x6F, 0x00, 0x00, 0x05, 0x0A, 0x05};
    // Each data byte travels as two halves, the high one first: A5 became 0A 05 above, and 63
    // bytes FF become 126 times 0F. The sum 7F + 6F + 05 + 0A + 05 + 126 * 0F is 2148, and 2148
    // mod 128 is 100, the 0x64 that follows.
    frame.insert(frame.end(), 126, 0x0F);
    frame.push_back(0x64);
    frame.push_back(0xF7);
    Device run(DeviceOptions{});
    run.Feed(Frame(0x20, 5));
    ASSERT_EQ(run.Feed(frame).size(), 1u);
    const Bytes image = run.model.Blocks().ImageBytes();
    // The image has the announced size although blocks 1 to 4 never came; block 5 lies at byte
    // 256.
    ASSERT_EQ(image.size(), 5u * 64);
    EXPECT_EQ(image[4 * 64], 0xA5);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(image[4 * 64 + i], 0xFF);
    EXPECT_EQ(run.model.Counts().Errors(), 0u);
}

TEST(DeviceModel, CountsWhatIsWrongAndAnswersNothingToIt) {
    Device run(DeviceOptions{});
    Bytes bad = Frame(cmdProductInfo, 0);
    bad[8] ^= 1;
    EXPECT_TRUE(run.Feed(bad).empty());
    Bytes cut = Block(1, 0);
    // Leaves 101 bytes with the closing F7. The last data half kept now stands where the checksum
    // belongs, so this one frame has both a length and a checksum fault.
    cut.resize(100);
    cut.push_back(0xF7);
    EXPECT_TRUE(run.Feed(cut).empty());
    run.Feed(Frame(0x20, 1));
    EXPECT_EQ(run.Feed(Block(7, 0)).size(), 1u);  // beyond the announced count
    const DeviceCounts& c = run.model.Counts();
    EXPECT_EQ(c.frames, 4u);
    // Counts frames, not faults: the two bad frames have three faults between them. Block 7 is not
    // among them, because its frame is well formed and was answered; it counts under
    // badBlockNumbers.
    EXPECT_EQ(c.badFrames, 2u);
    EXPECT_EQ(c.faults[4], 2u);  // checksum: both
    EXPECT_EQ(c.faults[3], 1u);  // length
    EXPECT_EQ(c.badBlockNumbers, 1u);
    EXPECT_NE(run.model.Summary().find("errors: 1 length, 2 checksum, 1 block-number"),
              std::string::npos)
        << run.model.Summary();
}

struct FaultCase {
    const char* name;
    FaultOptions faults;
    std::vector<Bytes> expected;  // for a download of two blocks
};

class DeviceFaults : public ::testing::TestWithParam<FaultCase> {};

// The product information of a device with default options: the circuit types are zero, so the
// checksum is the low seven bits of 2E + 51 + 75 = F4, which is 74.
const Bytes kInfo{0xF0, 0x00, 0x2E, 0x51, 0x75, 0x00, 0x00, 0x00, 0x74, 0xF7};
const Bytes kShort{0xF0, 0x00, 0x2E, 0x51, 0x70, 0xF7};
// Well formed, with a checksum that fits (20 + 33 + 01 = 54), so a host can reject it only by its
// manufacturer bytes.
const Bytes kForeign{0xF0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x00, 0x00, 0x54, 0xF7};
// Flips the lowest bit of the checksum, 6F to 6E in an acknowledgement; length and framing stay
// right.
Bytes Corrupted(Bytes b) {
    b[b.size() - 2] ^= 1;
    return b;
}
// Starts from the defaults and lets the function change one field, so the other faults stay off. A
// plain function pointer is enough, as the lambdas in the table capture nothing.
FaultOptions Faults(void (*set)(FaultOptions&)) {
    FaultOptions f;
    set(f);
    return f;
}

TEST_P(DeviceFaults, PlaysTheFault) {
    DeviceOptions options;
    options.faults = GetParam().faults;
    Device run(options);
    EXPECT_EQ(run.Download(2), GetParam().expected);
}

// The numbers count different things. dropReply, dropEvery, corruptReply, shortBefore and
// foreignBefore go by reply: dropEvery 2 removes replies 2 and 4. loseFrame goes by received
// frame, so frame 3 is block 1. duplicateAck, silentAfterBlock and exitAfterBlock go by block, and
// that block is still answered before the silence or the exit.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceFaults,
    ::testing::Values(
        FaultCase{"none", {}, {kInfo, kAck, kAck, kAck}},
        FaultCase{
            "drop_reply_1", Faults([](FaultOptions& f) { f.dropReply = 1; }), {kAck, kAck, kAck}},
        FaultCase{"drop_every_2", Faults([](FaultOptions& f) { f.dropEvery = 2; }), {kInfo, kAck}},
        FaultCase{"corrupt_reply_3",
                  Faults([](FaultOptions& f) { f.corruptReply = 3; }),
                  {kInfo, kAck, Corrupted(kAck), kAck}},
        FaultCase{"short_before_2",
                  Faults([](FaultOptions& f) { f.shortBefore = 2; }),
                  {kInfo, kShort, kAck, kAck, kAck}},
        FaultCase{"foreign_before_1",
                  Faults([](FaultOptions& f) { f.foreignBefore = 1; }),
                  {kForeign, kInfo, kAck, kAck, kAck}},
        FaultCase{"duplicate_ack_2",
                  Faults([](FaultOptions& f) { f.duplicateAck = 2; }),
                  {kInfo, kAck, kAck, kAck, kAck}},
        FaultCase{
            "lose_frame_3", Faults([](FaultOptions& f) { f.loseFrame = 3; }), {kInfo, kAck, kAck}},
        FaultCase{"silent_after_1",
                  Faults([](FaultOptions& f) { f.silentAfterBlock = 1; }),
                  {kInfo, kAck, kAck}},
        FaultCase{"silent_from_start", Faults([](FaultOptions& f) { f.silentAfterBlock = 0; }), {}},
        FaultCase{"exit_after_1",
                  Faults([](FaultOptions& f) { f.exitAfterBlock = 1; }),
                  {kInfo, kAck, kAck}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceModel, SilenceForAWhileEnds) {
    DeviceOptions options;
    options.faults.silentAfterBlock = 1;
    // Block 1 is answered at 1000 us, so the silence lasts until about 3,001,000 us. The two later
    // sends of block 2 lie 1000 us on either side of that.
    options.faults.silentForMs = 3000;
    Device run(options);
    run.Feed(Frame(0x20, 2), 0);
    EXPECT_EQ(run.Feed(Block(1, 0), 1000).size(), 1u);
    EXPECT_TRUE(run.Feed(Block(2, 0), 2000).empty());
    EXPECT_TRUE(run.Feed(Block(2, 0), 3'000'000).empty());  // 3 s after the last answer
    EXPECT_EQ(run.Feed(Block(2, 0), 3'002'000).size(), 1u);
    EXPECT_TRUE(run.model.DownloadComplete());
    EXPECT_EQ(run.model.Counts().unanswered, 2u);
}

TEST(DeviceModel, ExitAtTheFirstFrame) {
    DeviceOptions options;
    // Zero means before any block, so even the product information request gets no reply. The
    // model only raises a flag, which is why the test can go on and read it.
    options.faults.exitAfterBlock = 0;
    Device run(options);
    EXPECT_TRUE(run.Feed(Frame(cmdProductInfo, 0)).empty());
    EXPECT_TRUE(run.model.ExitRequested());
}

struct PacingCase {
    const char* name;
    bool din;
    int delayMs;
    std::vector<std::pair<Micros, Bytes>> received;
    std::vector<Micros> due;
};

// On the cable a byte takes 320 us, ten bits at 31,250 baud, and due is when the last byte of the
// reply is out. Back to back, the initialize message occupies the cable until 3200, the block from
// there until 47,360, and its reply is out at 50,560. Without din only the reply delay is added to
// the time of arrival.
TEST(DeviceModel, PacesRepliesLikeACable) {
    const Bytes request = Frame(cmdProductInfo, 0);
    const Bytes block = Block(1, 0);
    const Bytes init = Frame(0x20, 1);
    const std::vector<PacingCase> cases = {
        {"instant", false, 0, {{1000, request}}, {1000}},
        {"delay", false, 5, {{1000, request}}, {6000}},
        // 10 bytes in (3200 us), 10 bytes out (3200 us).
        {"din request", true, 0, {{0, request}}, {6400}},
        // 138 bytes in: 44160 us; the delay runs after the frame is whole.
        {"din block with delay",
         true,
         2,
         {{0, init}, {100'000, block}},
         {8400, 144'160 + 2000 + 3200}},
        // The second frame queues behind the first on the cable, and so
        // does its reply behind the first reply.
        {"din back to back", true, 0, {{0, init}, {1000, block}}, {6400, 3200 + 44160 + 3200}},
        {"din replies queue", true, 0, {{0, request}, {0, request}}, {6400, 9600}},
    };
    for (const auto& c : cases) {
        DeviceOptions options;
        options.din = c.din;
        options.replyDelayMs = c.delayMs;
        // A new device for each case, since the times at which the cable becomes free are kept in
        // the model.
        Device run(options);
        std::vector<Micros> due;
        for (const auto& [at, frame] : c.received) {
            for (const auto& r : run.Feed(frame, at)) due.push_back(r.due);
        }
        EXPECT_EQ(due, c.due) << c.name;
    }
}

TEST(SysExAssembler, GathersWholeMessages) {
    std::vector<std::pair<Bytes, std::int64_t>> got;
    SysExAssembler assembler([&](const Bytes& m, std::int64_t id) { got.emplace_back(m, id); });
    const Bytes a{0xF0, 0x01, 0x02};
    // Continues the message begun in the first piece. F8 is a real-time byte, which MIDI allows
    // inside a message: it is left out, neither ends the message nor counts as stray. F7 ends it,
    // and the bytes up to the next F0 belong to no message.
    const Bytes b{0xF8, 0x03, 0xF7, 0x90, 0x40, 0x7F, 0xF0, 0x05, 0x80};
    assembler.Feed(a.data(), a.size(), 7);
    assembler.Feed(b.data(), b.size(), 8);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, (Bytes{0xF0, 0x01, 0x02, 0x03, 0xF7}));
    EXPECT_EQ(got[0].second, 7);                   // the time of its first byte
    EXPECT_EQ(got[1].first, (Bytes{0xF0, 0x05}));  // cut short by a status byte
    EXPECT_EQ(got[1].second, 8);
    EXPECT_EQ(assembler.StrayBytes(), 4u);  // 90 40 7F and the 80
}

TEST(BlockStore, WritesTheBlocksConcatenated) {
    BlockStore store;
    store.Announce(0x20, 2);
    std::uint8_t data[64];
    for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(i);
    // Only the second of two blocks is stored, so the file must show that the gap before it is
    // filled and not closed up.
    store.Store(2, data);
    // The process number in the name keeps test processes running at the same time from writing
    // the same file.
    const auto path =
        std::filesystem::temp_directory_path() / ("devsim-image-" + std::to_string(::getpid()));
    ASSERT_TRUE(store.WriteImage(path.string()));
    std::ifstream in(path, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), {});
    // Removed before the checks on the contents, so a failure there leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_EQ(written.size(), 128u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 64), Bytes(64, 0x00));  // never arrived
    EXPECT_EQ(Bytes(written.begin() + 64, written.end()), Bytes(data, data + 64));
    EXPECT_FALSE(store.Complete());
    EXPECT_FALSE(store.WriteImage("/nonexistent-dir/image"));
}

TEST(BlockStore, AnEmptyImageIsWrittenAsAnEmptyFile) {
    const BlockStore store;
    const auto path = std::filesystem::temp_directory_path() /
                      ("devsim-empty-image-" + std::to_string(::getpid()));
    EXPECT_TRUE(store.WriteImage(path.string()));
    // Throws if the file is missing, so this also proves that an empty image still creates one.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    std::filesystem::remove(path);
}

TEST(FrameLog, HexLines) {
    const Bytes request{0xF0, 0x00, 0x2E, 0x51, 0x50, 0x00, 0x00, 0x00, 0x4F, 0xF7};
    EXPECT_EQ(HexLine(request.data(), request.size()), "F0 00 2E 51 50 00 00 00 4F F7");
    EXPECT_EQ(HexLine(nullptr, 0), "");
}

TEST(RunReport, TheEndTellsWhatArrivedAndTheFaultsPlayed) {
    DeviceOptions options;
    options.faults.dropReply = 3;     // the acknowledgement of block 1
    options.faults.corruptReply = 4;  // of block 2
    options.faults.duplicateAck = 3;  // of block 3 (reply 5)
    options.faults.loseFrame = 6;     // block 4, never heard
    // Traced: frames 1 and 2 are the request and the initialize message, frames 3 to 7 the five
    // blocks, and frame 6, block 4, is lost. The three sent afterwards make ten, so the lost frame
    // is counted too. Block 4 completes the download when it comes again.
    Device device(options);
    device.Download(5);
    device.Feed(Block(4, 4));                                // sent again
    device.Feed(Block(2, 2));                                // a repeat
    device.Feed(Bytes{0xF0, 0x00, 0x2E, 0x51, 0x70, 0xF7});  // too short: one fault

    WakeStats wakeUps;
    wakeUps.Add(40);
    // Holds a pointer to wakeUps, which must therefore live until the event is built.
    const JackFacts jack{true, 500, 1, &wakeUps, 0, 7, 0, 0};
    // Goes through the printed line and back, so the test covers the text a reader of the output
    // gets. Times go in as microseconds and come out as seconds.
    const nlohmann::json end =
        nlohmann::json::parse(JsonLine(EndEvent(LoopEnd::Completed, device.model, 2'500'000, jack,
                                                DepartureFacts{Departure::NoHost, 120'000})));
    EXPECT_EQ(end["event"], "end");
    EXPECT_EQ(end["end"], "completed");
    EXPECT_EQ(end["blocks_announced"], 5);
    EXPECT_EQ(end["blocks_received"], 5);
    EXPECT_EQ(end["blocks_repeated"], 1);
    EXPECT_EQ(end["complete"], true);
    EXPECT_EQ(end["image_bytes"], 5 * 64);
    EXPECT_EQ(end["frames"], 10);
    EXPECT_EQ(end["errors"], 1);
    EXPECT_EQ(end["frame_faults"]["length"], 1);
    // Compares the whole object, so a new kind of fault in the report must be added here as well.
    EXPECT_EQ(end["faults_played"], (nlohmann::json{{"replies_dropped", 1},
                                                    {"replies_corrupted", 1},
                                                    {"short_frames", 0},
                                                    {"foreign_frames", 0},
                                                    {"acks_duplicated", 1},
                                                    {"frames_lost", 1},
                                                    {"xruns", 7}}));
    EXPECT_DOUBLE_EQ(end["active_seconds"].get<double>(), 2.5);
    EXPECT_EQ(end["jack"]["wake_ups"]["count"], 1);
    EXPECT_EQ(end["jack"]["window_misses"], 1);
    EXPECT_EQ(end["departure"], "no_host");
    EXPECT_DOUBLE_EQ(end["lingered_seconds"].get<double>(), 0.12);

    // Without JACK there is no "jack" and no xrun.
    const nlohmann::json alsa = EndEvent(LoopEnd::Idle, device.model, 0, std::nullopt);
    EXPECT_EQ(alsa["end"], "idle");
    EXPECT_FALSE(alsa.contains("jack"));
    EXPECT_FALSE(alsa.contains("departure"));
    EXPECT_EQ(alsa["faults_played"]["xruns"], 0);
}

TEST(RunReport, TheReadyLineSaysWhereTheDeviceIs) {
    // The -1 stands for no ALSA client number. As the whole object is compared, the test also
    // proves that no such key is written for JACK.
    const nlohmann::json jack = ReadyEvent({"jack", "dev", "srv", -1, {1, 2, 3}});
    EXPECT_EQ(jack, (nlohmann::json{{"event", "ready"},
                                    {"service", "jack"},
                                    {"client", "dev"},
                                    {"server", "srv"},
                                    {"ports", {"midi_in", "midi_out"}},
                                    {"circuit_types", {1, 2, 3}}}));
    const nlohmann::json alsa = ReadyEvent({"alsa", "dev", "", 128, {0, 0, 0}});
    EXPECT_EQ(alsa["alsa_client"], 128);
    // An empty server name leaves the key out altogether; it is not written as an empty string.
    EXPECT_FALSE(alsa.contains("server"));
}

}  // namespace
}  // namespace tamrisk::devsim
