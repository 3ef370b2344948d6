// The layer's device table, opening rules, output side, error texts and
// fault seam.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "midi/mm/mm_util.h"
#include "tests/midi/midi_test_support.h"

namespace tamrisk::testing {
namespace {

using mm::testing::Call;
using mm::testing::CallCount;
using mm::testing::FailNextCall;

// Each prepare, send and queue call below passes this size along with its header.
constexpr mm::UINT kHeaderSize = sizeof(mm::MIDIHDR);

// Both text fields get the same string, so a test can tell a port by one name whichever of the two
// is read back. Ports that don't name a technology count as software synthesizers.
mm::PortInfo Port(std::string name, mm::WORD technology = mm::MOD_SWSYNTH) {
    return {name, name, technology};
}

// A refused number gives "?" instead of ending the test, so a wrong table shows up as a plain
// mismatch of names in the caller's expectation.
std::string InName(mm::UINT id) {
    mm::MIDIINCAPSA caps{};
    if (mm::midiInGetDevCapsA(id, &caps, sizeof caps) != mm::MMSYSERR_NOERROR) return "?";
    return caps.szPname;
}

std::string OutName(mm::UINT id) {
    mm::MIDIOUTCAPSA caps{};
    if (mm::midiOutGetDevCapsA(id, &caps, sizeof caps) != mm::MMSYSERR_NOERROR) return "?";
    return caps.szPname;
}

class LayerTest : public LoopbackFixture {};

TEST_F(LayerTest, DeviceNumbersRunOverTheBackendsInOrder) {
    // Two inputs and one output stand before the loopback's one of each. The joined table is
    // therefore inputs a0, a1, loopback as 0, 1, 2 and outputs b0, loopback as 0, 1.
    auto first = std::make_shared<FixedBackend>(std::vector{Port("a0"), Port("a1")},
                                                std::vector{Port("b0", mm::MOD_SYNTH)});
    mm::SetBackends({first, loopback_});
    ASSERT_EQ(mm::midiInGetNumDevs(), 3u);
    ASSERT_EQ(mm::midiOutGetNumDevs(), 2u);
    EXPECT_EQ(InName(0), "a0");
    EXPECT_EQ(InName(2), mm::LoopbackBackend::kInputName);
    EXPECT_EQ(OutName(1), mm::LoopbackBackend::kOutputName);
    mm::MIDIOUTCAPSA caps{};
    ASSERT_EQ(mm::midiOutGetDevCapsA(1, &caps, sizeof caps), mm::MMSYSERR_NOERROR);
    // The technology tells the two services apart as well: b0 was listed as MOD_SYNTH, so
    // MOD_MIDIPORT can only have come with the loopback's entry.
    EXPECT_EQ(caps.wTechnology, mm::MOD_MIDIPORT);

    mm::HMIDIIN in = nullptr;
    // Opening must count through the services just as the names do: number 2 lies past the first
    // service's two inputs and so falls on the loopback's first. The two checks after it show that
    // the right service was asked and the other left alone.
    ASSERT_EQ(mm::midiInOpen(&in, 2, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
              mm::MMSYSERR_NOERROR);
    EXPECT_TRUE(loopback_->InputOpen());
    EXPECT_TRUE(first->openedInputs.empty());
    mm::midiInClose(in);
}

TEST_F(LayerTest, TheTableIsTakenAfreshAtEachCountAndOpensUseTheLatest) {
    ASSERT_EQ(mm::midiInGetNumDevs(), 1u);
    loopback_->SetAvailable(false);
    // Not counted again yet: the device is still in the table, and the
    // service itself refuses.
    mm::HMIDIIN in = nullptr;
    // MMSYSERR_NODRIVER shows that the number passed the layer's own check and reached the
    // service. After the recount below the same call gives MMSYSERR_BADDEVICEID, as the table then
    // holds no input 0.
    EXPECT_EQ(mm::midiInOpen(&in, 0, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
              mm::MMSYSERR_NODRIVER);
    EXPECT_EQ(mm::midiInGetNumDevs(), 0u);
    EXPECT_EQ(mm::midiInOpen(&in, 0, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
              mm::MMSYSERR_BADDEVICEID);
    loopback_->SetAvailable(true);
    // Once the service is back, a fresh count in either direction finds its port again, with no
    // new call to SetBackends.
    EXPECT_EQ(mm::midiOutGetNumDevs(), 1u);
    EXPECT_EQ(mm::midiInGetNumDevs(), 1u);
}

TEST_F(LayerTest, NumbersThatNameNoDeviceAreRefused) {
    mm::midiInGetNumDevs();
    mm::midiOutGetNumDevs();
    // The loopback has one input and one output, so 0 is the only good number. The list takes the
    // first number past the end, a very large one, and -1, which as an unsigned value is
    // 0xFFFFFFFF and which winmm knows as the MIDI mapper; the layer offers no mapper.
    for (mm::UINT id : {static_cast<mm::UINT>(-1), 1u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(id);
        mm::MIDIINCAPSA inCaps{};
        mm::MIDIOUTCAPSA outCaps{};
        EXPECT_EQ(mm::midiInGetDevCapsA(id, &inCaps, sizeof inCaps), mm::MMSYSERR_BADDEVICEID);
        EXPECT_EQ(mm::midiOutGetDevCapsA(id, &outCaps, sizeof outCaps), mm::MMSYSERR_BADDEVICEID);
        // The handles start out as something other than null, so that the null found after the
        // calls must have been written by the refused opens.
        mm::HMIDIIN in = reinterpret_cast<mm::HMIDIIN>(1);
        mm::HMIDIOUT out = reinterpret_cast<mm::HMIDIOUT>(1);
        EXPECT_EQ(mm::midiInOpen(&in, id, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_BADDEVICEID);
        EXPECT_EQ(mm::midiOutOpen(&out, id, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_BADDEVICEID);
        EXPECT_EQ(in, nullptr);
        EXPECT_EQ(out, nullptr);
    }
    // The refusal has to come before the service is touched: a port left open here would have no
    // handle to close it with.
    EXPECT_FALSE(loopback_->InputOpen());
    EXPECT_FALSE(loopback_->OutputOpen());
}

TEST_F(LayerTest, OnlyWindowNotificationsAreOffered) {
    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
    // The last value has the window flag and one bit more. It is refused too, so a flag word that
    // merely contains CALLBACK_WINDOW is not enough.
    for (mm::DWORD flags : {0x0u, 0x30000u, 0x50000u, mm::CALLBACK_WINDOW | 1u}) {
        EXPECT_EQ(mm::midiInOpen(&in, 0, window_.AsCallback(), 0, flags), mm::MMSYSERR_INVALFLAG);
        EXPECT_EQ(mm::midiOutOpen(&out, 0, window_.AsCallback(), 0, flags), mm::MMSYSERR_INVALFLAG);
    }
    // With the right flag but no window, the fault lies in the parameter, and the code differs
    // from that for a wrong flag.
    EXPECT_EQ(mm::midiInOpen(&in, 0, 0, 0, mm::CALLBACK_WINDOW), mm::MMSYSERR_INVALPARAM);
    EXPECT_FALSE(loopback_->InputOpen());
}

TEST_F(LayerTest, AnOutputPostsItsOpenEachDoneAndItsClose) {
    // Keeps only the message codes, in the order they are posted. The window's address goes to the
    // layer as the callback value, so the object must live until the port is closed.
    class RecordingWindow : public mm::NotificationWindow {
    public:
        void PostNotification(mm::UINT message, mm::DWORD_PTR, mm::DWORD_PTR) override {
            posted.push_back(message);
        }
        std::vector<mm::UINT> posted;
    } probe;
    mm::HMIDIOUT out = nullptr;
    ASSERT_EQ(
        mm::midiOutOpen(&out, 0, reinterpret_cast<mm::DWORD_PTR>(&probe), 0, mm::CALLBACK_WINDOW),
        mm::MMSYSERR_NOERROR);
    // The shortest kind of frame that still carries a byte: start, one data byte, end. A braced
    // list adds no closing zero, so sizeof gives 3, the true length of the message.
    char frame[] = {'\xF0', '\x01', '\xF7'};
    mm::MIDIHDR header{};
    header.lpData = frame;
    header.dwBufferLength = sizeof frame;
    ASSERT_EQ(mm::midiOutPrepareHeader(out, &header, kHeaderSize), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutLongMsg(out, &header, kHeaderSize), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutClose(out), mm::MMSYSERR_NOERROR);
    // Read as soon as midiOutClose has returned, so all three notifications must have been posted
    // by then, the DONE before the CLOSE.
    EXPECT_EQ(probe.posted,
              (std::vector<mm::UINT>{mm::MM_MOM_OPEN, mm::MM_MOM_DONE, mm::MM_MOM_CLOSE}));
}

// Gives each test an open output and a filled but unprepared header. A test that closes out_
// itself must leave null or another open handle in it, as TearDown closes whatever is there.
class OutputTest : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        ASSERT_EQ(mm::midiOutOpen(&out_, 0, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_NOERROR);
        // The header points into the vector's own storage, so frame_ must keep its size and
        // outlive each send.
        header_.lpData = reinterpret_cast<char*>(frame_.data());
        header_.dwBufferLength = static_cast<mm::DWORD>(frame_.size());
        // Makes the loopback keep the messages themselves, so that a test can compare Sent() byte
        // for byte.
        loopback_->KeepSent(true);
    }
    void TearDown() override {
        if (out_ != nullptr) mm::midiOutClose(out_);
        LayerTest::TearDown();
    }
    mm::HMIDIOUT out_ = nullptr;
    std::vector<std::uint8_t> frame_ = SysEx(138);
    mm::MIDIHDR header_{};
};

TEST_F(OutputTest, ALongMessageGoesOutUnchangedAsOneMessageAndIsAcknowledged) {
    // The header is filled but not yet prepared, and the send is refused for that alone: the same
    // call succeeds once the header has been prepared.
    EXPECT_EQ(mm::midiOutLongMsg(out_, &header_, kHeaderSize), mm::MIDIERR_UNPREPARED);
    ASSERT_EQ(mm::midiOutPrepareHeader(out_, &header_, kHeaderSize), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutLongMsg(out_, &header_, kHeaderSize), mm::MMSYSERR_NOERROR);
    // The expected list has one element, the whole 138-byte frame. A send split in pieces would
    // fail here even if the bytes were all right.
    EXPECT_EQ(loopback_->Sent(), std::vector<std::vector<std::uint8_t>>{frame_});
    EXPECT_TRUE(header_.dwFlags & mm::MHDR_DONE);
    const auto n = window_.Take();
    // Nothing has emptied the window since SetUp, so the OPEN from there comes first and the DONE
    // of this send second. The refused send before them left no trace.
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].message, mm::MM_MOM_OPEN);
    EXPECT_EQ(n[1].message, mm::MM_MOM_DONE);
    // The DONE carries the address of the caller's own header and the port's handle, which is how
    // a receiver can tell which buffer is free again.
    EXPECT_EQ(n[1].Header(), &header_);
    EXPECT_EQ(n[1].handle, reinterpret_cast<mm::DWORD_PTR>(out_));
    EXPECT_EQ(mm::midiOutDrain(out_, 100), mm::MMSYSERR_NOERROR);
}

TEST_F(OutputTest, AFailedSendReturnsTheBackendsCodeAndPostsNothing) {
    ASSERT_EQ(mm::midiOutPrepareHeader(out_, &header_, kHeaderSize), mm::MMSYSERR_NOERROR);
    // Throws away the OPEN posted in SetUp, so that the empty window further down speaks of the
    // failed sends alone.
    window_.Take();
    // Two sends fail and the third goes through. The same header serves for all three, so a failed
    // send must leave it prepared and fit to be sent again.
    loopback_->FailSends(mm::MMSYSERR_NODRIVER, 2);
    EXPECT_EQ(mm::midiOutLongMsg(out_, &header_, kHeaderSize), mm::MMSYSERR_NODRIVER);
    EXPECT_EQ(mm::midiOutLongMsg(out_, &header_, kHeaderSize), mm::MMSYSERR_NODRIVER);
    EXPECT_TRUE(window_.Take().empty());
    EXPECT_EQ(mm::midiOutLongMsg(out_, &header_, kHeaderSize), mm::MMSYSERR_NOERROR);
    // Only the send that succeeded is counted.
    EXPECT_EQ(loopback_->SentCount(), 1u);
}

TEST_F(OutputTest, AClosedHandleIsRefused) {
    ASSERT_EQ(mm::midiOutClose(out_), mm::MMSYSERR_NOERROR);
    EXPECT_FALSE(loopback_->OutputOpen());
    EXPECT_EQ(mm::midiOutPrepareHeader(out_, &header_, kHeaderSize), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiOutLongMsg(out_, &header_, kHeaderSize), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiOutClose(out_), mm::MMSYSERR_INVALHANDLE);
    // Another port opened meanwhile never takes over the old handle.
    mm::HMIDIOUT again = nullptr;
    ASSERT_EQ(mm::midiOutOpen(&again, 0, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
              mm::MMSYSERR_NOERROR);
    // The first port is closed and its slot is free, yet the new handle must differ. Otherwise a
    // late call with the old handle would close or write to a port its caller never opened.
    EXPECT_NE(again, out_);
    EXPECT_EQ(mm::midiOutClose(out_), mm::MMSYSERR_INVALHANDLE);
    // Hands the new port to TearDown, which closes out_; the old handle is already dead.
    out_ = again;
}

TEST_F(OutputTest, AnInputHandleIsNoOutputHandle) {
    mm::HMIDIIN in = nullptr;
    ASSERT_EQ(mm::midiInOpen(&in, 0, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
              mm::MMSYSERR_NOERROR);
    // Both ports are open at this point, so the handles are refused for their kind and not because
    // they are stale. Neither call may close the other's port.
    EXPECT_EQ(mm::midiOutClose(reinterpret_cast<mm::HMIDIOUT>(in)), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiInClose(reinterpret_cast<mm::HMIDIIN>(out_)), mm::MMSYSERR_INVALHANDLE);
    mm::midiInClose(in);
}

// ---- Error texts ----

const mm::MMRESULT kCodes[] = {
    mm::MMSYSERR_NOERROR,     mm::MMSYSERR_ERROR,      mm::MMSYSERR_BADDEVICEID,
    mm::MMSYSERR_NOTENABLED,  mm::MMSYSERR_ALLOCATED,  mm::MMSYSERR_INVALHANDLE,
    mm::MMSYSERR_NODRIVER,    mm::MMSYSERR_NOMEM,      mm::MMSYSERR_BADERRNUM,
    mm::MMSYSERR_INVALFLAG,   mm::MMSYSERR_INVALPARAM, mm::MIDIERR_UNPREPARED,
    mm::MIDIERR_STILLPLAYING, mm::MIDIERR_NOTREADY,    mm::MIDIERR_NODEVICE,
};

TEST(ErrorTexts, EveryCodeHasItsOwnTextThatFitsTheBuffer) {
    for (auto text : {&MidiInErrorText, &MidiOutErrorText}) {
        // A new set for each function: texts must differ within one direction, but input and
        // output may use the same words for the same code.
        std::set<std::string> seen;
        for (mm::MMRESULT code : kCodes) {
            const std::string t = text(code);
            EXPECT_FALSE(t.empty()) << code;
            // Strictly less, because the buffer of MAXERRORLENGTH characters must also take the
            // closing zero.
            EXPECT_LT(t.size(), mm::MAXERRORLENGTH) << code;
            EXPECT_TRUE(seen.insert(t).second) << t;
        }
    }
}

TEST(ErrorTexts, AnUnknownCodeWritesNothing) {
    for (mm::MMRESULT code : {8u, 12u, 66u, 1000u, 0xFFFFFFFFu}) {
        char buffer[mm::MAXERRORLENGTH];
        // The filling makes a write visible: if the call put even an empty text there, the first
        // character would be zero and no longer '#'.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(mm::midiInGetErrorTextA(code, buffer, sizeof buffer), mm::MMSYSERR_BADERRNUM);
        EXPECT_EQ(mm::midiOutGetErrorTextA(code, buffer, sizeof buffer), mm::MMSYSERR_BADERRNUM);
        EXPECT_EQ(buffer[0], '#');
        // The string helpers turn the refused code into an empty string, so a caller can test for
        // that instead of a result code.
        EXPECT_EQ(MidiInErrorText(code), "");
        EXPECT_EQ(MidiOutErrorText(code), "");
    }
}

TEST(ErrorTexts, ASmallBufferGetsTheTextCutAndEnded) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The call is told of 5 characters though the buffer has 8. It may write four characters of
    // text and the closing zero at index 4; index 5 must still hold the filling.
    ASSERT_EQ(mm::midiInGetErrorTextA(mm::MMSYSERR_ERROR, buffer, 5), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(std::string(buffer), MidiInErrorText(mm::MMSYSERR_ERROR).substr(0, 4));
    EXPECT_EQ(buffer[5], '#');
    // A size of 0 leaves no room even for the closing zero, so it is refused like a null buffer
    // and not treated as a cut to nothing.
    EXPECT_EQ(mm::midiInGetErrorTextA(mm::MMSYSERR_ERROR, buffer, 0), mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(mm::midiOutGetErrorTextA(mm::MMSYSERR_ERROR, nullptr, 8), mm::MMSYSERR_INVALPARAM);
}

// ---- The fault seam ----

TEST_F(LayerTest, AnArmedFaultFailsTheChosenCallOnceAndDoesNothingElse) {
    // The last argument is how many calls to let pass first. Both counts run from here and side by
    // side, so with 1 and 2 the second and third opens fail, while the first and fourth go
    // through.
    FailNextCall(Call::midiInOpen, mm::MMSYSERR_NOMEM, 1);
    FailNextCall(Call::midiInOpen, mm::MMSYSERR_NODRIVER, 2);
    std::vector<mm::MMRESULT> results;
    for (int i = 0; i < 4; ++i) {
        mm::HMIDIIN in = nullptr;
        results.push_back(mm::midiInOpen(&in, 0, window_.AsCallback(), 0, mm::CALLBACK_WINDOW));
        // Closes each port that did open, so that the next round finds the input free. A failed
        // open leaves the handle null.
        if (in != nullptr) mm::midiInClose(in);
    }
    EXPECT_EQ(results, (std::vector<mm::MMRESULT>{mm::MMSYSERR_NOERROR, mm::MMSYSERR_NOMEM,
                                                  mm::MMSYSERR_NODRIVER, mm::MMSYSERR_NOERROR}));
    // A call that is made to fail still counts as a call: four opens, but only two closes.
    EXPECT_EQ(CallCount(Call::midiInOpen), 4u);
    EXPECT_EQ(CallCount(Call::midiInClose), 2u);
    // The failed opens opened nothing and posted nothing.
    std::size_t opens = 0;
    // The closes post notifications of their own, so only the opens are added up, each comparison
    // giving 0 or 1.
    for (const auto& n : window_.Take()) opens += n.message == mm::MM_MIM_OPEN;
    EXPECT_EQ(opens, 2u);
}

// A service whose input can be made to fail and whose output notes, at each
// send, what another service had heard of sends by then.
class PairedBackend : public mm::Backend {
public:
    struct Input : mm::InputConnection {
        mm::MMRESULT Start() override { return mm::MMSYSERR_NOERROR; }
        void Stop() override {}
    };
    struct Output : mm::OutputConnection {
        explicit Output(PairedBackend& owner) : owner(owner) {}
        mm::MMRESULT Send(const std::uint8_t*, std::size_t) override {
            // Notes the other service's count at the moment of sending, which is what shows the
            // order of the two steps. Without a partner it notes -1, which can't be mistaken for a
            // count.
            owner.seenAtSend.push_back(owner.other != nullptr ? owner.other->toldElsewhere : -1);
            return mm::MMSYSERR_NOERROR;
        }
        mm::MMRESULT Drain(mm::UINT) override { return mm::MMSYSERR_NOERROR; }
        PairedBackend& owner;
    };
    const char* Name() const override { return "Paired"; }
    std::vector<mm::PortInfo> ListInputs() override { return {Port("in")}; }
    std::vector<mm::PortInfo> ListOutputs() override { return {Port("out")}; }
    mm::MMRESULT OpenInput(const mm::PortInfo&, mm::InputListener& l,
                           std::unique_ptr<mm::InputConnection>& connection) override {
        // Kept so that a test can report a failure as the service would. It belongs to the open
        // input and is used only while that is open.
        listener = &l;
        connection = std::make_unique<Input>();
        return mm::MMSYSERR_NOERROR;
    }
    mm::MMRESULT OpenOutput(const mm::PortInfo&,
                            std::unique_ptr<mm::OutputConnection>& connection) override {
        connection = std::make_unique<Output>(*this);
        return mm::MMSYSERR_NOERROR;
    }
    // Only counts; the sending service's output reads this number through `other`.
    void NoteSentElsewhere() override { ++toldElsewhere; }

    PairedBackend* other = nullptr;
    mm::InputListener* listener = nullptr;
    int toldElsewhere = 0;
    std::vector<int> seenAtSend;
};

class PairTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One way only: the tests send through the first service and watch what the second has
        // heard.
        first_->other = second_.get();
        mm::SetBackends({first_, second_});
        // Input 1 is the second service's, output 0 the first's.
        ASSERT_EQ(mm::midiInOpen(&in_, 1, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_NOERROR);
        ASSERT_EQ(mm::midiOutOpen(&out_, 0, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_NOERROR);
        header_.lpData = reinterpret_cast<char*>(frame_.data());
        header_.dwBufferLength = static_cast<mm::DWORD>(frame_.size());
        ASSERT_EQ(mm::midiOutPrepareHeader(out_, &header_, kHeaderSize), mm::MMSYSERR_NOERROR);
    }
    void TearDown() override {
        if (in_ != nullptr) mm::midiInClose(in_);
        if (out_ != nullptr) mm::midiOutClose(out_);
        // Lets go of both services, so that the next test doesn't find them in the layer.
        mm::SetBackends({});
    }
    mm::testing::ScopedFaults faults_;
    std::shared_ptr<PairedBackend> first_ = std::make_shared<PairedBackend>();
    std::shared_ptr<PairedBackend> second_ = std::make_shared<PairedBackend>();
    QueuedWindow window_;
    mm::HMIDIIN in_ = nullptr;
    mm::HMIDIOUT out_ = nullptr;
    std::vector<std::uint8_t> frame_ = SysEx(10);
    mm::MIDIHDR header_{};
};

TEST_F(PairTest, EveryOtherServiceHearsOfASendBeforeTheMessageGoes) {
    // A device that hears on one service and answers on another: the
    // answering service must know of the message before any answer can come.
    ASSERT_EQ(mm::midiOutLongMsg(out_, &header_, kHeaderSize), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutLongMsg(out_, &header_, kHeaderSize), mm::MMSYSERR_NOERROR);
    // The second service's count is already 1 at the first send and 2 at the second. Telling it
    // after the send would give 0 and 1.
    EXPECT_EQ(first_->seenAtSend, (std::vector<int>{1, 2}));
    EXPECT_EQ(first_->toldElsewhere, 0);
}

TEST_F(PairTest, AnInputThatCanHearNothingMoreEndsTheNextSendUntilItIsClosed) {
    ASSERT_NE(second_->listener, nullptr);
    // Prepared while the input still works, so that the refusal of midiInAddBuffer below comes
    // from the failure and not from an unprepared header.
    mm::MIDIHDR buffer{};
    std::vector<char> bytes(138);
    buffer.lpData = bytes.data();
    buffer.dwBufferLength = static_cast<mm::DWORD>(bytes.size());
    ASSERT_EQ(mm::midiInPrepareHeader(in_, &buffer, kHeaderSize), mm::MMSYSERR_NOERROR);

    second_->listener->OnInputFailed(mm::MMSYSERR_ERROR);
    // The code the input failed with comes back from a send on an output of another service: with
    // the input deaf, an answer could not be heard. The empty seenAtSend below shows that the send
    // never reached the service.
    EXPECT_EQ(mm::midiOutLongMsg(out_, &header_, kHeaderSize), mm::MMSYSERR_ERROR);
    EXPECT_EQ(mm::midiInAddBuffer(in_, &buffer, kHeaderSize), mm::MMSYSERR_ERROR);
    EXPECT_TRUE(first_->seenAtSend.empty());

    ASSERT_EQ(mm::midiInClose(in_), mm::MMSYSERR_NOERROR);
    // Keeps TearDown from closing the handle again.
    in_ = nullptr;
    // Closing the failed input clears the hold on sending, and the output works on without being
    // reopened.
    EXPECT_EQ(mm::midiOutLongMsg(out_, &header_, kHeaderSize), mm::MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace tamrisk::testing
