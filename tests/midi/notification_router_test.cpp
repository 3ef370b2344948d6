// The routing of the layer's notifications, and the cycle of the two input
// buffers through the protocol, over the loopback service.
#include "midi/ports/notification_router.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "midi/mm/mm_util.h"
#include "tests/midi/midi_test_support.h"

namespace tamrisk::testing {
namespace {

using mm::testing::Call;
using mm::testing::CallCount;
using mm::testing::FailNextCall;

// The protocol's stand-in: records what reaches it.
class RecordingTarget : public ReplyTarget {
public:
    // The bytes are copied, since the buffer is filled anew once it has been queued again. The
    // hook runs last, so a reply handled inside it is recorded after this one.
    void ProcessReply(const std::uint8_t* bytes, std::uint32_t count) override {
        replies.emplace_back(bytes, bytes + count);
        addsBefore.push_back(CallCount(Call::midiInAddBuffer));
        if (onReply) onReply();
    }
    // Messages and aborts go into one list, so a test can check their order too.
    void ShowMessage(const std::string& text) override { events.push_back("show:" + text); }
    void AbortDownload() override { events.push_back("abort"); }

    std::vector<std::vector<std::uint8_t>> replies;
    std::vector<std::size_t> addsBefore;  // queuings done when each reply came
    std::vector<std::string> events;
    std::function<void()> onReply;
};

// ---- The table, without a port ----

struct Route {
    // One case: a notification, whether WndProc should claim it, and the lines it should trace. An
    // unclaimed one traces nothing.
    mm::UINT message;
    mm::DWORD_PTR param;
    bool handled;
    std::vector<std::string> lines;
};

class RoutingTableTest : public ::testing::TestWithParam<Route> {};

// No port is open and the handle is 0, so these codes must be traced from the message and its
// parameter alone, and none may reach the protocol.
TEST_P(RoutingTableTest, TracesAndClaimsExactlyTheTableCodes) {
    QueuedWindow window;
    DownloadPorts ports(window, [](const std::string&) {});
    RecordingTarget target;
    NotificationRouter router(ports, target);
    TraceCapture trace;

    EXPECT_EQ(router.WndProc(GetParam().message, 0, GetParam().param), GetParam().handled);
    EXPECT_EQ(trace.Lines(), GetParam().lines);
    EXPECT_TRUE(target.replies.empty());
}

// Parameters are written low byte first: 0x00643C90 becomes 90 3C 64 00, the order in which a
// channel message's bytes travel. MM_MIM_LONGDATA is not among the cases, as its parameter is the
// address of a header; CycleTest covers it with real buffers.
INSTANTIATE_TEST_SUITE_P(
    Codes, RoutingTableTest,
    ::testing::Values(
        Route{0x3C1, 0, true, {"MM_MIM_OPEN"}}, Route{0x3C2, 0, true, {"MM_MIM_CLOSE"}},
        Route{0x3C3, 0x00643C90, true, {"MM_MIM_DATA: 90 3C 64 00"}},
        Route{0x3C3, 0xFE, true, {"MM_MIM_DATA: FE 00 00 00"}},
        Route{0x3C3, 0xABCDEF12, true, {"MM_MIM_DATA: 12 EF CD AB"}},
        Route{0x3C5, 0x3C90, true, {"MM_MIM_ERROR: 90 3C 00 00"}},
        // Only the low 32 bits of a wider parameter are written.
        Route{0x3C6,
              static_cast<mm::DWORD_PTR>(0x7F00112233445566ull),
              true,
              {"MM_MIM_LONGERROR: 66 55 44 33"}},
        Route{0x3C7, 0, true, {"MM_MOM_OPEN"}}, Route{0x3C8, 0, true, {"MM_MIM_CLOSE"}},
        Route{0x3C9, 0, true, {"MM_MOM_DONE"}}, Route{0x3CA, 0, true, {"MM_MOM_POSITIONCB"}},
        Route{0x3CB, 0, false, {}}, Route{0x3CC, 0, true, {"MM_MIM_MOREDATA"}},
        Route{0x3C0, 0, false, {}}, Route{0x3CD, 0, false, {}}, Route{0x0000, 0, false, {}},
        Route{0x0111, 0, false, {}}, Route{0xFFFFFFFF, 0, false, {}}),
    // The code, and the case's place among those of the same code.
    [](const auto& info) {
        char name[24];
        // The index counts through the whole list, so the three 0x3C3 cases become Code3C3_2,
        // Code3C3_3 and Code3C3_4, and no two names clash. The longest, CodeFFFFFFFF_17, has 15
        // characters and fits.
        std::snprintf(name, sizeof name, "Code%X_%zu", static_cast<unsigned>(info.param.message),
                      info.index);
        return std::string(name);
    });

// ---- The buffer cycle ----

class CycleTest : public LoopbackFixture {
protected:
    // Opening posts notifications of its own. They are routed and their lines cleared here, so
    // each test begins with an empty trace, two buffers queued and two calls of midiInAddBuffer
    // counted.
    void SetUp() override {
        LoopbackFixture::SetUp();
        ports_.OpenInputPort(0);
        ports_.OpenOutputPort(0);
        Pump();
        trace_.Clear();
    }
    // Some tests have closed the ports by the time they get here, so both closes must bear being
    // called a second time.
    void TearDown() override {
        ports_.CloseInputPort();
        ports_.CloseOutputPort();
        LoopbackFixture::TearDown();
    }

    // Plays the program's message loop: nothing the layer posts reaches the router until this is
    // called, which lets a test put other steps in between.
    void Pump() {
        window_.Pump(
            [this](const Notification& n) { router_.WndProc(n.message, n.handle, n.param); });
    }
    void Reply(const std::vector<std::uint8_t>& bytes) {
        Inject(bytes);
        Pump();
    }
    // Builds the line expected for a header's address, which changes from run to run. As in the
    // table, only the low 32 bits count, low byte first: an address ending in 33445566 gives 66 55
    // 44 33.
    std::string LongErrorLine(const mm::MIDIHDR* header) {
        const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(header));
        char text[40];
        std::snprintf(text, sizeof text, "MM_MIM_LONGERROR: %02X %02X %02X %02X", value & 0xFF,
                      (value >> 8) & 0xFF, (value >> 16) & 0xFF, value >> 24);
        return text;
    }

    TraceCapture trace_;
    DownloadPorts ports_{window_, [](const std::string&) {}};
    RecordingTarget target_;
    // Built from the ports and the target, so it must stay declared after them.
    NotificationRouter router_{ports_, target_};
};

TEST_F(CycleTest, EachBufferIsHandedToTheProtocolThenQueuedAgain) {
    const auto reply = SysEx(10);
    for (int i = 0; i < 5; ++i) Reply(reply);  // more replies than buffers
    ASSERT_EQ(target_.replies.size(), 5u);
    for (const auto& r : target_.replies) EXPECT_EQ(r, reply);
    // The protocol sees each buffer before it goes back into the queue.
    EXPECT_EQ(target_.addsBefore, (std::vector<std::size_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(trace_.Lines(), std::vector<std::string>(5, "MM_MIM_LONGDATA"));
}

TEST_F(CycleTest, ResetAtCloseReturnsBothBuffersEmptyAndNeitherIsQueuedAgain) {
    // A whole reply first, so that its buffer has been queued again and both are in the layer's
    // hands when the port closes.
    Reply(SysEx(10));
    trace_.Clear();
    ports_.CloseInputPort();
    ports_.CloseOutputPort();
    // Taken after the close and before the pump, so that any queuing done by the router shows as a
    // difference.
    const std::size_t adds = CallCount(Call::midiInAddBuffer);
    Pump();
    // Each buffer returns with nothing recorded and gives two lines. The last two lines are the
    // closes of the input and the output, which trace the same text.
    EXPECT_EQ(trace_.Lines(),
              (std::vector<std::string>{"MM_MIM_LONGDATA", "No data...", "MM_MIM_LONGDATA",
                                        "No data...", "MM_MIM_CLOSE", "MM_MIM_CLOSE"}));
    EXPECT_EQ(CallCount(Call::midiInAddBuffer), adds);
    EXPECT_EQ(target_.replies.size(), 1u);
}

TEST_F(CycleTest, TwoLongErrorsStarveTheProtocol) {
    // A channel message cuts each SysEx short: the buffer comes back as an error.
    Reply({0xF0, 0x00, 0x2E, 0x90, 0x3C, 0x64});
    Reply({0xF0, 0x00, 0x2E, 0x80, 0x3C, 0x40});
    const auto lines = trace_.Lines();
    ASSERT_EQ(lines.size(), 4u);
    // The buffers are used in the order they were queued, the first header for the first broken
    // message. The channel message that broke in is still delivered, after the error.
    EXPECT_EQ(lines[0], LongErrorLine(&ports_.InHeader1()));
    EXPECT_EQ(lines[1], "MM_MIM_DATA: 90 3C 64 00");
    EXPECT_EQ(lines[2], LongErrorLine(&ports_.InHeader2()));
    EXPECT_EQ(lines[3], "MM_MIM_DATA: 80 3C 40 00");

    Reply(SysEx(10));
    // A buffer returned with an error is not queued again, so after two of them the input has none
    // left. The next reply is good but has nowhere to go, and all its 10 bytes are counted as
    // dropped.
    EXPECT_TRUE(target_.replies.empty());
    EXPECT_EQ(CallCount(Call::midiInAddBuffer), 2u);  // only the two at open
    mm::DWORD dropped = 0;
    ASSERT_EQ(mm::midiInGetDroppedBytes(ports_.MidiIn(), &dropped), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(dropped, 10u);
}

TEST_F(CycleTest, AnEmptyReturnLeavesTheCycle) {
    // Buffers come back empty from a reset; input goes on afterwards.
    ASSERT_EQ(mm::midiInReset(ports_.MidiIn()), mm::MMSYSERR_NOERROR);
    // A reset also stops the input, so it has to be started again. Only then does the lost reply
    // below show that the buffers are missing, and not that the input is off.
    ASSERT_EQ(mm::midiInStart(ports_.MidiIn()), mm::MMSYSERR_NOERROR);
    Pump();
    EXPECT_EQ(trace_.Lines(), (std::vector<std::string>{"MM_MIM_LONGDATA", "No data...",
                                                        "MM_MIM_LONGDATA", "No data..."}));
    Reply(SysEx(10));
    EXPECT_TRUE(target_.replies.empty());
}

TEST_F(CycleTest, AFailedRequeueIsTracedShownAndEndsTheDownload) {
    // The two calls at opening are past, so the fault hits the next one, the queuing after the
    // reply.
    FailNextCall(Call::midiInAddBuffer, mm::MMSYSERR_NOMEM);
    Reply(SysEx(10));
    // The protocol has its reply by the time the queuing fails, since handing over comes first.
    ASSERT_EQ(target_.replies.size(), 1u);
    EXPECT_EQ(trace_.Lines(),
              (std::vector<std::string>{
                  "MM_MIM_LONGDATA", "midiInAddBuffer: " + MidiInErrorText(mm::MMSYSERR_NOMEM)}));
    // The user is told before the download is ended.
    EXPECT_EQ(target_.events,
              (std::vector<std::string>{"show:Could not add midi buffer for input", "abort"}));
}

TEST_F(CycleTest, ALongReplyReachesTheProtocolInPieces) {
    const auto message = SysEx(300);
    // The first 138 bytes fill one buffer and the other 62 wait in the second. The remaining 100
    // add 76 to make that one full, and the last 24 need a third buffer, which exists only because
    // the pump in between queued the first again: 138 + 138 + 24 = 300.
    Inject({message.begin(), message.begin() + 200});
    Pump();  // the first buffer comes back full and is queued again
    Inject({message.begin() + 200, message.end()});
    Pump();
    ASSERT_EQ(target_.replies.size(), 3u);
    EXPECT_EQ(target_.replies[0],
              std::vector<std::uint8_t>(message.begin(), message.begin() + 138));
    EXPECT_EQ(target_.replies[1],
              std::vector<std::uint8_t>(message.begin() + 138, message.begin() + 276));
    EXPECT_EQ(target_.replies[2], std::vector<std::uint8_t>(message.begin() + 276, message.end()));
}

TEST_F(CycleTest, TheOtherBufferMayBeHandledWhileTheProtocolWaitsOnAMessageBox) {
    // A message box's loop dispatches notifications inside ProcessReply.
    bool nested = false;
    target_.onReply = [&] {
        // The hook runs for the nested reply too; without this check it would inject without end.
        if (nested) return;
        nested = true;
        Inject(SysEx(10));
        Pump();
    };
    Reply(SysEx(10));
    EXPECT_EQ(target_.replies.size(), 2u);
    // Two at opening, one for the nested reply and one for the outer. Each call must queue its own
    // buffer, though the inner one finishes first.
    EXPECT_EQ(CallCount(Call::midiInAddBuffer), 4u);
    target_.onReply = nullptr;
    // Two more replies need both buffers, so they show that neither was lost from the cycle.
    Reply(SysEx(10));
    Reply(SysEx(10));
    EXPECT_EQ(target_.replies.size(), 4u);
}

TEST_F(CycleTest, DataAfterTheClosingStepIsTracedButNotHandledOrQueued) {
    Inject(SysEx(10));  // returned, but not yet dispatched
    ports_.CloseInputPort();
    ports_.CloseOutputPort();
    const std::size_t adds = CallCount(Call::midiInAddBuffer);
    Pump();
    EXPECT_TRUE(target_.replies.empty());
    EXPECT_EQ(CallCount(Call::midiInAddBuffer), adds);
    const auto lines = trace_.Lines();
    // Only the first five lines are checked. The data is still written out for the trace, but the
    // closed port keeps it from the protocol; the second buffer comes back empty from the reset.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "MM_MIM_LONGDATA");
    EXPECT_EQ(lines[1], "F0 01 02 03 04 05 06 07 08 F7 ");
    EXPECT_EQ(lines[2], "Port closed, data ignored...");
    EXPECT_EQ(lines[3], "MM_MIM_LONGDATA");
    EXPECT_EQ(lines[4], "No data...");
}

TEST_F(CycleTest, ABufferThatIsNotOneOfTheSessionsIsIgnored) {
    char bytes[10] = {};
    mm::MIDIHDR stranger{};
    stranger.lpData = bytes;
    // The handle is right and the header claims 10 bytes, so it is neither a wrong port nor an
    // empty return: only the address gives it away. The null below is treated alike, and both are
    // still claimed as handled.
    stranger.dwBytesRecorded = 10;
    const auto in = reinterpret_cast<mm::DWORD_PTR>(ports_.MidiIn());
    EXPECT_TRUE(
        router_.WndProc(mm::MM_MIM_LONGDATA, in, reinterpret_cast<mm::DWORD_PTR>(&stranger)));
    EXPECT_TRUE(router_.WndProc(mm::MM_MIM_LONGDATA, in, 0));
    EXPECT_TRUE(target_.replies.empty());
    EXPECT_EQ(CallCount(Call::midiInAddBuffer), 2u);
    EXPECT_EQ(trace_.Lines(),
              (std::vector<std::string>{"MM_MIM_LONGDATA", "Unknown buffer ignored...",
                                        "MM_MIM_LONGDATA", "Unknown buffer ignored..."}));
}

TEST_F(CycleTest, AnEarlierDownloadsReturnsReadAfterTheNextQueuedTheSameBuffersAreDropped) {
    // The first download ends: its reset hands both buffers back, but the
    // notifications wait in the queue while the next download opens.
    ports_.CloseInputPort();
    ports_.CloseOutputPort();
    // Takes the notifications out without routing them, so that they can be delivered after the
    // next opening, when the same two headers are in use again.
    const auto leftovers = window_.Take();
    ports_.OpenInputPort(0);
    ports_.OpenOutputPort(0);
    Pump();
    trace_.Clear();
    // Half a reply is in the head buffer, which the layer still holds.
    const auto reply = SysEx(10);
    // Five bytes are in the buffer and the message isn't finished. Queuing or reading this buffer
    // now would spoil the reply, so the old notifications must leave it alone.
    Inject({reply.begin(), reply.begin() + 5});
    const std::size_t adds = CallCount(Call::midiInAddBuffer);
    for (const auto& n : leftovers) router_.WndProc(n.message, n.handle, n.param);
    EXPECT_TRUE(target_.replies.empty());
    EXPECT_TRUE(target_.events.empty());
    EXPECT_EQ(CallCount(Call::midiInAddBuffer), adds);
    EXPECT_EQ(trace_.Lines(),
              (std::vector<std::string>{
                  "MM_MIM_LONGDATA", "Buffer of an earlier download ignored...", "MM_MIM_LONGDATA",
                  "Buffer of an earlier download ignored...", "MM_MIM_CLOSE", "MM_MIM_CLOSE"}));
    // The same buffer named by this download's own port while still queued
    // (a stale return whose port got the same handle) is dropped alike.
    trace_.Clear();
    router_.WndProc(mm::MM_MIM_LONGDATA, reinterpret_cast<mm::DWORD_PTR>(ports_.MidiIn()),
                    reinterpret_cast<mm::DWORD_PTR>(&ports_.InHeader1()));
    EXPECT_EQ(trace_.Lines(), (std::vector<std::string>{
                                  "MM_MIM_LONGDATA", "Buffer of an earlier download ignored..."}));
    // The reply itself arrives whole, and the cycle goes on.
    Inject({reply.begin() + 5, reply.end()});
    Pump();
    Reply(reply);
    // Two whole replies, the first put together from halves that arrived before and after the
    // stale notifications.
    ASSERT_EQ(target_.replies.size(), 2u);
    EXPECT_EQ(target_.replies[0], reply);
    EXPECT_EQ(target_.replies[1], reply);
    EXPECT_TRUE(target_.events.empty());
}

}  // namespace
}  // namespace tamrisk::testing
