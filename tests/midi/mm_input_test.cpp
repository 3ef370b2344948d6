// The layer's input side over the loopback service: the buffer queue, how
// incoming bytes become notifications, reset and close.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tests/midi/midi_test_support.h"
#include "tests/support/firmware_builder.h"

namespace tamrisk::testing {
namespace {

// The layer checks this size: BufferRules passes one byte less and is refused.
constexpr mm::UINT kHeaderSize = sizeof(mm::MIDIHDR);

// One returned notification as the test compares it: short messages by
// their packed value, buffers by the bytes they came back with.
struct Event {
    mm::UINT message;
    std::uint32_t packed = 0;
    std::vector<std::uint8_t> bytes = {};
    // Compares all three fields, so a short message must carry no bytes and a returned buffer must
    // have packed at 0.
    bool operator==(const Event&) const = default;
};

// Lets a failed comparison print its events readably. Bytes are cast to int because they would
// otherwise print as characters, and the stream is set back to decimal for whoever writes next.
std::ostream& operator<<(std::ostream& out, const Event& e) {
    out << std::hex << "{0x" << e.message << " 0x" << e.packed << " [";
    for (auto b : e.bytes) out << ' ' << int(b);
    return out << " ]}" << std::dec;
}

// The status byte is the lowest byte of the packed value: 0x90, 0x3C, 0x64 becomes 0x643C90.
Event Data(std::uint32_t packed) {
    return {mm::MM_MIM_DATA, packed};
}
// Bytes that form no valid message are packed in the same way, holding just what had arrived:
// 0x90, 0x3C becomes 0x3C90.
Event Error(std::uint32_t packed) {
    return {mm::MM_MIM_ERROR, packed};
}
Event Long(std::vector<std::uint8_t> bytes) {
    return {mm::MM_MIM_LONGDATA, 0, std::move(bytes)};
}
// For a buffer whose contents are not a whole message, either because the end is missing or
// because earlier bytes were lost.
Event LongError(std::vector<std::uint8_t> bytes) {
    return {mm::MM_MIM_LONGERROR, 0, std::move(bytes)};
}

class InputTest : public LoopbackFixture {
protected:
    // Also the bound for the index given to Prepare and for the count given to Queue.
    static constexpr std::size_t kBuffers = 3;

    void SetUp() override {
        LoopbackFixture::SetUp();
        ASSERT_EQ(mm::midiInOpen(&in_, 0, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_NOERROR);
        // The notification of the open is awaited and thrown away, so that the first Events() of a
        // test holds only what the test itself caused.
        ASSERT_TRUE(window_.WaitForCount(1));
        window_.Take();  // MM_MIM_OPEN
    }
    void TearDown() override {
        // Closing hands back buffers that are still queued, so it must happen while headers_ and
        // buffers_ exist and before the base fixture removes the backend. A test that closes the
        // input itself sets in_ to null.
        if (in_ != nullptr) mm::midiInClose(in_);
        LoopbackFixture::TearDown();
    }

    // Wipes the header, flags included, so it must not be called for a header that is still
    // queued. The length may be at most 512, the size of the storage behind it. EXPECT is used
    // because ASSERT cannot be used in a function that returns a value.
    mm::MIDIHDR& Prepare(std::size_t i, mm::DWORD length = 138) {
        headers_[i] = {};
        headers_[i].lpData = buffers_[i].data();
        headers_[i].dwBufferLength = length;
        EXPECT_EQ(mm::midiInPrepareHeader(in_, &headers_[i], kHeaderSize), mm::MMSYSERR_NOERROR);
        return headers_[i];
    }
    // Starts at header 0 on every call. A second call in one test is therefore valid only once the
    // headers it reuses have come back.
    void Queue(std::size_t count, mm::DWORD length = 138) {
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(mm::midiInAddBuffer(in_, &Prepare(i, length), kHeaderSize),
                      mm::MMSYSERR_NOERROR);
        }
    }
    void Start() { ASSERT_EQ(mm::midiInStart(in_), mm::MMSYSERR_NOERROR); }

    // Empties the window and turns each notification into an Event, checking on the way that it
    // names this input and that a returned buffer is marked done and no longer queued. The bytes
    // are copied out here, so call it before a buffer is queued again.
    std::vector<Event> Events() {
        std::vector<Event> events;
        for (const auto& n : window_.Take()) {
            EXPECT_EQ(n.handle, reinterpret_cast<mm::DWORD_PTR>(in_));
            if (n.message == mm::MM_MIM_LONGDATA || n.message == mm::MM_MIM_LONGERROR) {
                const auto* h = n.Header();
                EXPECT_TRUE(h->dwFlags & mm::MHDR_DONE);
                EXPECT_FALSE(h->dwFlags & mm::MHDR_INQUEUE);
                events.push_back(
                    {n.message, 0,
                     std::vector<std::uint8_t>(h->lpData, h->lpData + h->dwBytesRecorded)});
            } else {
                // The parameter is as wide as a pointer, but a packed short message fits in 32
                // bits.
                events.push_back({n.message, static_cast<std::uint32_t>(n.param)});
            }
        }
        return events;
    }

    // Null means that there is nothing for TearDown to close.
    mm::HMIDIIN in_ = nullptr;
    std::array<mm::MIDIHDR, kBuffers> headers_{};
    std::array<std::array<char, 512>, kBuffers> buffers_{};
};

struct ParseCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<Event> expected;
};

class ParseTest : public InputTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseTest, BytesBecomeTheseNotifications) {
    // Several buffers are needed even for one short input: a SysEx broken off by another uses one
    // for the fragment and one for the new message.
    Queue(kBuffers);
    Start();
    Inject(GetParam().bytes);
    EXPECT_EQ(Events(), GetParam().expected);
}

// Under running status, 0x3E 0x50 after a note-on reuses its 0x90 and gives 0x503E90. Real-time
// bytes inside a SysEx are reported before it, because the buffer goes back only at F7. A SysEx
// clears the running status, so the 0x3C that follows one is an error. A status byte that arrives
// too early ends the unfinished message as an error and then starts its own.
INSTANTIATE_TEST_SUITE_P(
    Messages, ParseTest,
    ::testing::Values(
        ParseCase{"NoteOnPackedLowByteFirst", {0x90, 0x3C, 0x64}, {Data(0x00643C90)}},
        ParseCase{
            "RunningStatus", {0x90, 0x3C, 0x64, 0x3E, 0x50}, {Data(0x643C90), Data(0x503E90)}},
        ParseCase{"RunningStatusOneDataByte", {0xC0, 0x05, 0x06}, {Data(0x05C0), Data(0x06C0)}},
        ParseCase{"ChannelPressureOneDataByte",
                  {0xD0, 0x40, 0x41, 0x90, 0x3C, 0x64},
                  {Data(0x40D0), Data(0x41D0), Data(0x643C90)}},
        ParseCase{
            "RealTimeInsideShortMessage", {0x90, 0xF8, 0x3C, 0x64}, {Data(0xF8), Data(0x643C90)}},
        ParseCase{"ActiveSensing", {0xFE}, {Data(0xFE)}},
        ParseCase{"SongPosition", {0xF2, 0x01, 0x02}, {Data(0x0201F2)}},
        ParseCase{"TuneRequest", {0xF6}, {Data(0xF6)}},
        ParseCase{"SysEx",
                  {0xF0, 0x00, 0x2E, 0x51, 0x70, 0xF7},
                  {Long({0xF0, 0x00, 0x2E, 0x51, 0x70, 0xF7})}},
        ParseCase{"RealTimeInsideSysExLeavesItWhole",
                  {0xF0, 0x01, 0xF8, 0x02, 0xFE, 0xF7},
                  {Data(0xF8), Data(0xFE), Long({0xF0, 0x01, 0x02, 0xF7})}},
        ParseCase{"ChannelMessageEndsUnterminatedSysEx",
                  {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x64},
                  {LongError({0xF0, 0x01, 0x02}), Data(0x643C90)}},
        ParseCase{"NewSysExEndsUnterminatedSysEx",
                  {0xF0, 0x01, 0xF0, 0x02, 0xF7},
                  {LongError({0xF0, 0x01}), Long({0xF0, 0x02, 0xF7})}},
        ParseCase{"SysExCancelsRunningStatus",
                  {0x90, 0x3C, 0x64, 0xF0, 0xF7, 0x3C},
                  {Data(0x643C90), Long({0xF0, 0xF7}), Error(0x3C)}},
        ParseCase{"DataByteWithoutStatus", {0x3C, 0x64}, {Error(0x3C), Error(0x64)}},
        ParseCase{"EndOfSysExOutsideOne", {0xF7}, {Error(0xF7)}},
        ParseCase{"UndefinedStatus", {0xF4}, {Error(0xF4)}},
        ParseCase{"MessageCutShortByNextStatus",
                  {0x90, 0x3C, 0x80, 0x3C, 0x40},
                  {Error(0x3C90), Data(0x403C80)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Other senders' short messages between two of the device's frames, as a
// merger or a thru chain mixes them in: each comes out as itself, and each
// frame whole in a buffer of its own, however the bytes arrive. A message
// cut short by the frame's F0 comes out as an error; the frame stays whole.
struct ShortCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<Event> events;
};

// The events are those seen when a frame follows the bytes. This matters for NoteCutShort, where
// 0x90 0x3C gives nothing until the F0 of the frame cuts it off. Each entry is sent twice in a
// test, and the frame in between clears any running status, so both rounds give the same events.
const ShortCase kShortCases[] = {
    {"NoteOn", {0x90, 0x3C, 0x64}, {Data(0x643C90)}},
    {"NoteOff", {0x81, 0x3C, 0x40}, {Data(0x403C81)}},
    {"PolyPressure", {0xA2, 0x3C, 0x10}, {Data(0x103CA2)}},
    {"Control", {0xB3, 0x07, 0x64}, {Data(0x6407B3)}},
    {"ProgramChange", {0xC4, 0x05}, {Data(0x05C4)}},
    {"ChannelPressure", {0xD5, 0x40}, {Data(0x40D5)}},
    {"PitchBend", {0xE6, 0x00, 0x40}, {Data(0x4000E6)}},
    {"RunningStatus", {0x90, 0x3C, 0x64, 0x3E, 0x00}, {Data(0x643C90), Data(0x003E90)}},
    {"QuarterFrame", {0xF1, 0x12}, {Data(0x12F1)}},
    {"SongPosition", {0xF2, 0x01, 0x02}, {Data(0x0201F2)}},
    {"SongSelect", {0xF3, 0x05}, {Data(0x05F3)}},
    {"TuneRequest", {0xF6}, {Data(0xF6)}},
    {"Clock", {0xF8}, {Data(0xF8)}},
    {"Start", {0xFA}, {Data(0xFA)}},
    {"Continue", {0xFB}, {Data(0xFB)}},
    {"Stop", {0xFC}, {Data(0xFC)}},
    {"UndefinedRealTime", {0xFD}, {Data(0xFD)}},
    {"ActiveSensing", {0xFE}, {Data(0xFE)}},
    {"SystemReset", {0xFF}, {Data(0xFF)}},
    {"UndefinedCommon", {0xF5}, {Error(0xF5)}},
    {"StrayEnd", {0xF7}, {Error(0xF7)}},
    {"StrayData", {0x3C}, {Error(0x3C)}},
    {"NoteCutShort", {0x90, 0x3C}, {Error(0x3C90)}},
};

// How the same bytes are cut into deliveries: all in one, one for each message or frame, or one
// for each byte.
enum class Feed { AtOnce, ByMessage, ByByte };

struct BesideCase {
    ShortCase shortCase;
    Feed feed;
};

class BesideFrames : public InputTest, public ::testing::WithParamInterface<BesideCase> {};

// Sends the short bytes, a frame, the short bytes again and a second frame. The expected events do
// not depend on the feed, so a message begun in one delivery has to be continued correctly in the
// next.
TEST_P(BesideFrames, FramesComeOutWholeShortOnesAsThemselves) {
    const BesideCase c = GetParam();
    const std::vector<std::uint8_t> ack = Ack();
    const std::vector<std::uint8_t> info = ProductInfo(0x11, 0x22, 0x33);
    const std::vector<std::vector<std::uint8_t>> pieces = {c.shortCase.bytes, ack,
                                                           c.shortCase.bytes, info};
    // The two frames take two of the three buffers; the short messages take none.
    Queue(kBuffers);
    Start();
    std::vector<std::uint8_t> all;
    for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    switch (c.feed) {
        case Feed::AtOnce:
            Inject(all);
            break;
        case Feed::ByMessage:
            for (const auto& piece : pieces) Inject(piece);
            break;
        case Feed::ByByte:
            // Inject waits after each byte, so the bytes really arrive one by one.
            for (std::uint8_t b : all) Inject({b});
            break;
    }
    std::vector<Event> expected = c.shortCase.events;
    expected.push_back(Long(ack));
    expected.insert(expected.end(), c.shortCase.events.begin(), c.shortCase.events.end());
    expected.push_back(Long(info));
    EXPECT_EQ(Events(), expected);
}

// Crosses each entry with each feed: 23 entries times 3 feeds make 69 cases.
std::vector<BesideCase> AllBesideCases() {
    std::vector<BesideCase> cases;
    for (const ShortCase& s : kShortCases) {
        for (Feed f : {Feed::AtOnce, Feed::ByMessage, Feed::ByByte}) cases.push_back({s, f});
    }
    return cases;
}

std::string BesideName(const ::testing::TestParamInfo<BesideCase>& info) {
    // Indexed by the value of Feed, so the order must match the enum. A full name reads, for
    // example, NoteOn_AtOnce.
    const char* feeds[] = {"AtOnce", "ByMessage", "ByByte"};
    return std::string(info.param.shortCase.name) + "_" + feeds[static_cast<int>(info.param.feed)];
}

INSTANTIATE_TEST_SUITE_P(Messages, BesideFrames, ::testing::ValuesIn(AllBesideCases()), BesideName);

TEST_F(InputTest, RealTimeBytesInsideAFrameLeaveItWhole) {
    // A merger may put them anywhere, even between the bytes of a frame.
    const std::vector<std::uint8_t> ack = Ack();
    Queue(kBuffers);
    Start();
    // Tries each gap in the frame, from just after F0 to just before F7. Each pass uses up one
    // buffer and queues it again at its end: pass 1 gets header 0, pass 3 header 2, pass 4 header
    // 0 again.
    for (std::size_t at = 1; at < ack.size(); ++at) {
        std::vector<std::uint8_t> mixed = ack;
        mixed.insert(mixed.begin() + static_cast<std::ptrdiff_t>(at), {0xF8, 0xFE});
        Inject(mixed);
        // Read before the buffer is queued again below, while it still holds this pass's frame.
        const std::vector<Event> events = Events();
        EXPECT_EQ(events, (std::vector<Event>{Data(0xF8), Data(0xFE), Long(ack)})) << at;
        // The buffers come back in turn; the one just returned goes last.
        ASSERT_EQ(mm::midiInAddBuffer(in_, &headers_[(at - 1) % kBuffers], kHeaderSize),
                  mm::MMSYSERR_NOERROR);
    }
}

TEST_F(InputTest, FrameOf138BytesFillsOneBufferExactly) {
    Queue(2);
    Start();
    const auto frame = SysEx(138);
    Inject(frame);
    // F7 lands on the last byte of the buffer. The buffer must go back once, not once for being
    // full and once more for the end of the message.
    EXPECT_EQ(Events(), std::vector<Event>{Long(frame)});
    // The other buffer is still queued: a reset hands it back empty.
    ASSERT_EQ(mm::midiInReset(in_), mm::MMSYSERR_NOERROR);
    // The second buffer comes back with no bytes, which shows that the frame did not spill into
    // it.
    EXPECT_EQ(Events(), std::vector<Event>{Long({})});
}

TEST_F(InputTest, LongSysExSpansBuffersInOrder) {
    Queue(3);
    Start();
    // 300 bytes over buffers of 138 make 138 + 138 + 24. The full buffers come back as ordinary
    // data although the message goes on, so a receiver must look for F7 to know where it ends.
    const auto message = SysEx(300);
    Inject(message);
    const std::vector<std::uint8_t> a(message.begin(), message.begin() + 138);
    const std::vector<std::uint8_t> b(message.begin() + 138, message.begin() + 276);
    const std::vector<std::uint8_t> c(message.begin() + 276, message.end());
    EXPECT_EQ(Events(), (std::vector<Event>{Long(a), Long(b), Long(c)}));
}

TEST_F(InputTest, SysExInPiecesIsJoinedInOneBuffer) {
    Queue(1);
    Start();
    const auto frame = SysEx(138);
    // 138 bytes in steps of 7 make 19 full pieces and a last one of 5. With a single buffer
    // queued, a return after any piece but the last would leave nowhere for the rest to go.
    for (std::size_t at = 0; at < frame.size(); at += 7) {
        const std::size_t n = std::min<std::size_t>(7, frame.size() - at);
        loopback_->Send(frame.data() + at, n);
    }
    ASSERT_TRUE(loopback_->WaitUntilDelivered(20s));
    EXPECT_EQ(Events(), std::vector<Event>{Long(frame)});
}

TEST_F(InputTest, SysExWithNoBufferIsCountedAndItsRestReturnsAsError) {
    Start();
    // With no buffer queued all four bytes are lost, the F0 included, and no notification tells of
    // it; only the counter does.
    Inject({0xF0, 0x01, 0x02, 0x03});
    mm::DWORD dropped = 0;
    ASSERT_EQ(mm::midiInGetDroppedBytes(in_, &dropped), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(dropped, 4u);
    EXPECT_TRUE(Events().empty());

    // A buffer queued in the middle of the message gets its tail, which is
    // no whole message.
    Queue(1);
    // The input still knows that it is inside a SysEx, so these data bytes go to the buffer
    // instead of being reported as stray. The loss of the start turns the return into an error.
    Inject({0x04, 0x05, 0xF7});
    EXPECT_EQ(Events(), std::vector<Event>{LongError({0x04, 0x05, 0xF7})});
    // The next message is whole again.
    Queue(1);
    // Ending the damaged message also ends the error state, and header 0 can be used again because
    // it has just come back.
    Inject({0xF0, 0x06, 0xF7});
    EXPECT_EQ(Events(), std::vector<Event>{Long({0xF0, 0x06, 0xF7})});
}

TEST_F(InputTest, TheTailOfASysExThatLostBytesReturnsAsErrorAlsoFromAFullBuffer) {
    Start();
    Inject({0xF0, 0x01, 0x02});  // no buffer: lost
    // Small buffers: the tail fills the first, which goes back at once.
    Queue(2, 4);
    // The seven bytes split into 4 and 3. Both buffers must be marked as errors, the one returned
    // because it was full as well as the one returned at F7.
    Inject({0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF7});
    EXPECT_EQ(Events(), (std::vector<Event>{LongError({0x03, 0x04, 0x05, 0x06}),
                                            LongError({0x07, 0x08, 0xF7})}));
}

TEST_F(InputTest, NothingArrivesBeforeStart) {
    Queue(1);
    // These bytes are lost, not kept for later: after Start the same buffer is still empty and
    // takes the next message from its first byte.
    Inject({0x90, 0x3C, 0x64, 0xF0, 0x01, 0xF7});
    EXPECT_TRUE(Events().empty());
    Start();
    Inject({0xF0, 0x02, 0xF7});
    EXPECT_EQ(Events(), std::vector<Event>{Long({0xF0, 0x02, 0xF7})});
}

TEST_F(InputTest, ResetHandsBackEveryBufferEmptyInOrderAndStopsInput) {
    Queue(2);
    Start();
    ASSERT_EQ(mm::midiInReset(in_), mm::MMSYSERR_NOERROR);
    // Taken raw, without Events(), because the test also compares which header each notification
    // points to.
    const auto returned = window_.Take();
    ASSERT_EQ(returned.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(returned[i].message, mm::MM_MIM_LONGDATA);
        EXPECT_EQ(returned[i].Header(), &headers_[i]);
        EXPECT_EQ(headers_[i].dwBytesRecorded, 0u);
        // The headers stay prepared, so they can be queued again without another prepare call, as
        // the next step does.
        EXPECT_EQ(headers_[i].dwFlags & (mm::MHDR_DONE | mm::MHDR_INQUEUE | mm::MHDR_PREPARED),
                  mm::MHDR_DONE | mm::MHDR_PREPARED);
    }
    // A stopped input still accepts a buffer, but bytes do not reach it before another start.
    ASSERT_EQ(mm::midiInAddBuffer(in_, &headers_[0], kHeaderSize), mm::MMSYSERR_NOERROR);
    Inject({0xF0, 0x01, 0xF7});
    EXPECT_TRUE(Events().empty());
}

TEST_F(InputTest, ResetHandsBackAPartlyFilledBufferWithWhatItHolds) {
    Queue(2);
    Start();
    Inject({0xF0, 0x01, 0x02});
    ASSERT_EQ(mm::midiInReset(in_), mm::MMSYSERR_NOERROR);
    // The fragment comes back as data, not as an error, although it has no F7. A reset thus
    // differs from a new status byte, which returns such a fragment as MM_MIM_LONGERROR.
    EXPECT_EQ(Events(), (std::vector<Event>{Long({0xF0, 0x01, 0x02}), Long({})}));
}

// Takes one header through its states: unprepared it is refused, prepared it is accepted, and
// while queued it is refused a second time.
TEST_F(InputTest, BufferRules) {
    mm::MIDIHDR header{};
    header.lpData = buffers_[0].data();
    header.dwBufferLength = 138;
    EXPECT_EQ(mm::midiInAddBuffer(in_, &header, kHeaderSize), mm::MIDIERR_UNPREPARED);
    EXPECT_EQ(mm::midiInPrepareHeader(in_, &header, kHeaderSize - 1), mm::MMSYSERR_INVALPARAM);
    ASSERT_EQ(mm::midiInPrepareHeader(in_, &header, kHeaderSize), mm::MMSYSERR_NOERROR);
    EXPECT_TRUE(header.dwFlags & mm::MHDR_PREPARED);
    ASSERT_EQ(mm::midiInAddBuffer(in_, &header, kHeaderSize), mm::MMSYSERR_NOERROR);
    EXPECT_TRUE(header.dwFlags & mm::MHDR_INQUEUE);
    EXPECT_EQ(mm::midiInAddBuffer(in_, &header, kHeaderSize), mm::MIDIERR_STILLPLAYING);
    // The header is a local and TearDown runs after it is gone, so it has to leave the queue here.
    mm::midiInReset(in_);
}

TEST_F(InputTest, CloseHandsBackQueuedBuffersAndRefusesTheHandleAfterwards) {
    Queue(2);
    Start();
    ASSERT_EQ(mm::midiInClose(in_), mm::MMSYSERR_NOERROR);
    // Taken without waiting: everything must have been posted before midiInClose returns. The
    // buffers come first and the close notification last, so a receiver can treat the latter as
    // the end.
    const auto returned = window_.Take();
    ASSERT_EQ(returned.size(), 3u);
    EXPECT_EQ(returned[0].message, mm::MM_MIM_LONGDATA);
    EXPECT_EQ(returned[1].message, mm::MM_MIM_LONGDATA);
    EXPECT_EQ(returned[2].message, mm::MM_MIM_CLOSE);
    EXPECT_FALSE(loopback_->InputOpen());

    // The closed handle is still passed on purpose; each call must recognise it as invalid.
    EXPECT_EQ(mm::midiInAddBuffer(in_, &headers_[0], kHeaderSize), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiInStart(in_), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiInReset(in_), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiInClose(in_), mm::MMSYSERR_INVALHANDLE);
    // Keeps TearDown from closing the handle again.
    in_ = nullptr;
}

TEST_F(InputTest, SecondOpenOfTheSamePortIsRefused) {
    mm::HMIDIIN second = nullptr;
    EXPECT_EQ(mm::midiInOpen(&second, 0, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
              mm::MMSYSERR_ALLOCATED);
    // A refused open must leave the caller's handle untouched or null, so that it cannot be
    // mistaken for an open port.
    EXPECT_EQ(second, nullptr);
}

}  // namespace
}  // namespace tamrisk::testing
