// The port operations of a download: listing, opening with two queued
// buffers, sending a frame, closing; each failing call in turn.
#include "midi/ports/download_ports.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "midi/mm/mm_util.h"
#include "midi/ports/midi_port_list.h"
#include "tests/midi/midi_test_support.h"

namespace tamrisk::testing {
namespace {

using mm::testing::Call;
using mm::testing::CallCount;
using mm::testing::FailNextCall;

// A code whose input and output texts differ, so the text's source shows.
constexpr mm::MMRESULT kCode = mm::MMSYSERR_ALLOCATED;

// The failure tests compare trace lines built from one of the two texts. Were the texts equal, a
// line made with the wrong function would still match; were they empty, the lines would show
// little more than the call's name.
TEST(ErrorTextSource, TheChosenCodeTellsTheTwoTextsApart) {
    ASSERT_NE(MidiInErrorText(kCode), MidiOutErrorText(kCode));
    ASSERT_FALSE(MidiInErrorText(kCode).empty());
}

// Opens ports on the loopback device and collects the two ways a failure is told: trace lines in
// `trace_`, and texts for the user in `shown_`. Failures while opening come as a SetupFailure
// instead, which OpenBoth turns into a string.
class PortsTest : public LoopbackFixture {
protected:
    // The ports close while the loopback and the window are still there, before the base class
    // takes its part down. Closing a port that a test has already closed, or never opened, does
    // nothing.
    void TearDown() override {
        ports_.CloseInputPort();
        ports_.CloseOutputPort();
        LoopbackFixture::TearDown();
    }

    // What StartDownload does with the ports, up to the first failure.
    std::string OpenBoth(std::int32_t in = 0, std::int32_t out = 0) {
        // The input goes first, so a failing input leaves the output untried, while a failing
        // output leaves the input open and running. Nothing is closed here; that is up to the
        // caller. An empty string means that both opened.
        try {
            ports_.OpenInputPort(in);
            ports_.OpenOutputPort(out);
        } catch (const SetupFailure& failure) {
            return failure.what();
        }
        return {};
    }

    TraceCapture trace_;
    std::vector<std::string> shown_;
    // Declared after `shown_`, which its callback writes to: members are destroyed in reverse
    // order, so the ports go before the vector does.
    DownloadPorts ports_{window_, [this](const std::string& text) { shown_.push_back(text); }};
};

// One failing call while opening, with what must be told and what must be left open at that point.
struct OpenFailure {
    const char* name;
    Call call;
    // How many calls of this kind succeed before the one that fails: 0 fails the first, 1 the
    // second.
    unsigned skip;
    std::string traceLine;
    const char* userText;
    // Whether the input handle is already held when the call fails. It is false only where
    // midiInOpen itself fails; from then on the closing step has an input to release.
    bool inputSet;
    std::size_t buffersQueued;  // before the failure
};

class OpenFailureTest : public PortsTest, public ::testing::WithParamInterface<OpenFailure> {};

// A failed opening does not clean up after itself: the input stays open until CloseInputPort. The
// test therefore checks the state twice, right after the failure and after closing, and then opens
// again to see that nothing lingers.
TEST_P(OpenFailureTest, TracesThenRaisesTheUserTextAndLeavesNothingOpen) {
    const OpenFailure& row = GetParam();
    FailNextCall(row.call, kCode, row.skip);

    EXPECT_EQ(OpenBoth(), row.userText);
    EXPECT_EQ(trace_.Lines(), std::vector<std::string>{row.traceLine});
    EXPECT_EQ(ports_.MidiIn() != nullptr, row.inputSet);
    EXPECT_EQ(ports_.MidiOut(), nullptr);
    EXPECT_EQ(loopback_->InputOpen(), row.inputSet);
    EXPECT_FALSE(loopback_->OutputOpen());
    // The callback is for failures in sending; an opening failure reaches the user through the
    // exception alone, so it is not shown twice.
    EXPECT_TRUE(shown_.empty());

    // The closing step resets and closes what was opened; the reset hands
    // back exactly the buffers that had been queued.
    window_.Take();
    ports_.CloseInputPort();
    ports_.CloseOutputPort();
    std::size_t returned = 0;
    // The comparison adds 1 for a returned buffer and 0 for other notifications, such as the one
    // for closing.
    for (const auto& n : window_.Take()) returned += n.message == mm::MM_MIM_LONGDATA;
    EXPECT_EQ(returned, row.buffersQueued);
    EXPECT_FALSE(loopback_->InputOpen());

    // A start that failed leaves the ports free for the next one.
    trace_.Clear();
    // The injected fault was used up by the first attempt, so this one meets no failure.
    EXPECT_EQ(OpenBoth(), "");
    EXPECT_TRUE(trace_.Lines().empty());
}

// The rows follow the order of the calls, and the queued counts pin that order: each buffer is
// prepared and added before the next is prepared. So the second prepare fails with 1 buffer
// queued, not 0, and the start of the input with 2. The output opens last, when the input already
// runs with both buffers.
INSTANTIATE_TEST_SUITE_P(
    EachCall, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"InOpen", Call::midiInOpen, 0, "midiInOpen: " + MidiInErrorText(kCode),
                    texts::kCouldNotOpenInput, false, 0},
        OpenFailure{"FirstPrepare", Call::midiInPrepareHeader, 0,
                    "midiInPrepareHeader: " + MidiInErrorText(kCode), texts::kCouldNotPrepareInput,
                    true, 0},
        OpenFailure{"SecondPrepare", Call::midiInPrepareHeader, 1,
                    "midiInPrepareHeader: " + MidiInErrorText(kCode), texts::kCouldNotPrepareInput,
                    true, 1},
        OpenFailure{"FirstAdd", Call::midiInAddBuffer, 0,
                    "midiInAddBuffer: " + MidiInErrorText(kCode), texts::kCouldNotAddInputBuffer,
                    true, 0},
        OpenFailure{"SecondAdd", Call::midiInAddBuffer, 1,
                    "midiInAddBuffer: " + MidiInErrorText(kCode), texts::kCouldNotAddInputBuffer,
                    true, 1},
        OpenFailure{"Start", Call::midiInStart, 0, "MidiInStart: " + MidiInErrorText(kCode),
                    texts::kCouldNotStartInput, true, 2},
        OpenFailure{"OutOpen", Call::midiOutOpen, 0, "MidiOutOpen: " + MidiOutErrorText(kCode),
                    texts::kCouldNotOpenOutput, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortsTest, PortNumbersThatNameNoDeviceAreRefused) {
    // The loopback is the one device, number 0, so 1 is the first number past the end and -1 the
    // value a port list gives for a position with no device.
    for (std::int32_t port : {-1, 1, 1000}) {
        SCOPED_TRACE(port);
        trace_.Clear();
        EXPECT_EQ(OpenBoth(port, 0), texts::kCouldNotOpenInput);
        EXPECT_EQ(trace_.Lines(), std::vector<std::string>{
                                      "midiInOpen: " + MidiInErrorText(mm::MMSYSERR_BADDEVICEID)});
        EXPECT_EQ(ports_.MidiIn(), nullptr);

        trace_.Clear();
        EXPECT_EQ(OpenBoth(0, port), texts::kCouldNotOpenOutput);
        EXPECT_EQ(
            trace_.Lines(),
            std::vector<std::string>{"MidiOutOpen: " + MidiOutErrorText(mm::MMSYSERR_BADDEVICEID)});
        EXPECT_EQ(ports_.MidiOut(), nullptr);
        // In the second half the input opened before the output was refused; it is closed here so
        // that the next number starts with nothing open.
        ports_.CloseInputPort();
    }
}

// Two messages arrive with no buffer given back in between, which works only because two are
// queued. The second fills its 138-byte buffer to the last byte, and the differing headers show
// that neither message overwrote the other.
TEST_F(PortsTest, OpenQueuesBothBuffersAndStartsInput) {
    ASSERT_EQ(OpenBoth(), "");
    EXPECT_EQ(CallCount(Call::midiInPrepareHeader), 2u);
    EXPECT_EQ(CallCount(Call::midiInAddBuffer), 2u);
    Inject(SysEx(10));
    Inject(SysEx(138));
    const auto n = window_.Take();
    ASSERT_EQ(n.size(), 4u);  // in open, out open, two buffers
    EXPECT_EQ(n[0].message, mm::MM_MIM_OPEN);
    EXPECT_EQ(n[1].message, mm::MM_MOM_OPEN);
    EXPECT_EQ(n[2].message, mm::MM_MIM_LONGDATA);
    EXPECT_EQ(n[2].Header()->dwBytesRecorded, 10u);
    EXPECT_EQ(n[3].message, mm::MM_MIM_LONGDATA);
    EXPECT_EQ(n[3].Header()->dwBytesRecorded, 138u);
    EXPECT_NE(n[2].Header(), n[3].Header());
    EXPECT_EQ(n[2].Header()->dwBufferLength, 138u);
}

// The block frame goes out twice to show that a header is not reused even for the same bytes:
// three sends make three prepare calls, and the window gets one MM_MOM_DONE for each.
TEST_F(PortsTest, SendFrameSendsTheBytesUnchangedAndPreparesAfreshEachTime) {
    loopback_->KeepSent(true);
    ASSERT_EQ(OpenBoth(), "");
    const auto shortFrame = SysEx(10);
    const auto blockFrame = SysEx(138);
    EXPECT_TRUE(ports_.SendFrame(shortFrame.data(), 10));
    EXPECT_TRUE(ports_.SendFrame(blockFrame.data(), 138));
    EXPECT_TRUE(ports_.SendFrame(blockFrame.data(), 138));
    EXPECT_EQ(CallCount(Call::midiOutPrepareHeader), 3u);
    EXPECT_EQ(loopback_->Sent(),
              (std::vector<std::vector<std::uint8_t>>{shortFrame, blockFrame, blockFrame}));
    EXPECT_TRUE(trace_.Lines().empty());
    EXPECT_TRUE(shown_.empty());

    std::size_t done = 0;
    for (const auto& n : window_.Take()) done += n.message == mm::MM_MOM_DONE;
    EXPECT_EQ(done, 3u);
}

// One failing call while sending. Unlike a failure in opening, it does not throw: SendFrame traces
// it, hands the user's text to the callback and returns false.
struct SendFailure {
    const char* name;
    Call call;
    std::string traceLine;
    const char* userText;
};

class SendFailureTest : public PortsTest, public ::testing::WithParamInterface<SendFailure> {};

// Both ports open before the fault is set, so the failure can only come from the sending. Nothing
// of the failed frame may reach the device.
TEST_P(SendFailureTest, TracesShowsAndReturnsFalse) {
    ASSERT_EQ(OpenBoth(), "");
    loopback_->KeepSent(true);
    FailNextCall(GetParam().call, kCode);
    const auto frame = SysEx(10);
    EXPECT_FALSE(ports_.SendFrame(frame.data(), 10));
    EXPECT_EQ(trace_.Lines(), std::vector<std::string>{GetParam().traceLine});
    EXPECT_EQ(shown_, std::vector<std::string>{GetParam().userText});
    EXPECT_TRUE(loopback_->Sent().empty());
    // The ports stay open; the next frame goes out.
    EXPECT_TRUE(ports_.SendFrame(frame.data(), 10));
}

INSTANTIATE_TEST_SUITE_P(EachCall, SendFailureTest,
                         ::testing::Values(SendFailure{"Prepare", Call::midiOutPrepareHeader,
                                                       "midiOutPrepareHeader: " +
                                                           MidiInErrorText(kCode),
                                                       texts::kUnableToPrepareHeader},
                                           SendFailure{"LongMsg", Call::midiOutLongMsg,
                                                       "midiOutLongMsg: " + MidiOutErrorText(kCode),
                                                       texts::kUnableToSendMessage}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here the backend itself refuses the message, where the table above makes the call fail by an
// injected fault. The backend's code must come through unchanged for the trace to name the real
// cause.
TEST_F(PortsTest, ABackendThatCannotSendGivesItsOwnCode) {
    ASSERT_EQ(OpenBoth(), "");
    loopback_->FailSends(mm::MIDIERR_NODEVICE);
    const auto frame = SysEx(10);
    EXPECT_FALSE(ports_.SendFrame(frame.data(), 10));
    EXPECT_EQ(trace_.Lines(), std::vector<std::string>{"midiOutLongMsg: " +
                                                       MidiOutErrorText(mm::MIDIERR_NODEVICE)});
    EXPECT_EQ(shown_, std::vector<std::string>{texts::kUnableToSendMessage});
}

// Opening gives one notification, which the first Take removes. Closing then gives three: the two
// queued buffers come back first and MM_MIM_CLOSE is last, so whoever handles the notifications
// has both buffers again before the port is gone.
TEST_F(PortsTest, ClosingOnlyTheInputLeavesTheOutputAlone) {
    ports_.OpenInputPort(0);
    window_.Take();
    ports_.CloseInputPort();
    ports_.CloseOutputPort();  // not open: does nothing
    EXPECT_EQ(ports_.MidiIn(), nullptr);
    EXPECT_EQ(CallCount(Call::midiInReset), 1u);
    EXPECT_EQ(CallCount(Call::midiInClose), 1u);
    EXPECT_EQ(CallCount(Call::midiOutClose), 0u);
    const auto n = window_.Take();
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[2].message, mm::MM_MIM_CLOSE);
    EXPECT_TRUE(trace_.Lines().empty());
}

// A failed reset must not keep CloseInputPort from going on to the close, or the device would stay
// taken and its two buffers queued. The handles are dropped whatever the calls return, and neither
// the trace nor the user hears of it.
TEST_F(PortsTest, FailingResetAndCloseAreNotReportedAndFreeThePortAnyway) {
    ASSERT_EQ(OpenBoth(), "");
    FailNextCall(Call::midiInReset, mm::MMSYSERR_ERROR);
    FailNextCall(Call::midiOutClose, mm::MMSYSERR_ERROR);
    ports_.CloseInputPort();
    ports_.CloseOutputPort();
    EXPECT_EQ(ports_.MidiIn(), nullptr);
    EXPECT_EQ(ports_.MidiOut(), nullptr);
    EXPECT_TRUE(trace_.Lines().empty());
    EXPECT_TRUE(shown_.empty());
    // Close hands back what a failed reset left queued.
    EXPECT_FALSE(loopback_->InputOpen());
}

// ---- Listing ----

mm::PortInfo Port(std::string name, mm::WORD technology = mm::MOD_SWSYNTH) {
    // A port is a software synthesizer unless a test says otherwise, so it does not count as
    // hardware when the default output is chosen.
    return {name, name, technology};
}

// Lists the ports of a fixed backend in place of the loopback, so that a test sets names,
// technologies and order itself.
class ListTest : public ::testing::Test {
protected:
    // The backends are shared by the whole program; left in place, these made-up ports would show
    // up in the tests that follow.
    void TearDown() override { mm::SetBackends({}); }
    void Use(std::vector<mm::PortInfo> inputs, std::vector<mm::PortInfo> outputs) {
        backend_ = std::make_shared<FixedBackend>(std::move(inputs), std::move(outputs));
        mm::SetBackends({backend_});
    }
    mm::testing::ScopedFaults faults_;
    TraceCapture trace_;
    std::shared_ptr<FixedBackend> backend_;
};

// The defaults are 0 even when there is nothing to choose, so a default alone does not prove that
// the list has an entry.
TEST_F(ListTest, NoDevicesGiveEmptyListsAndNoTrace) {
    Use({}, {});
    const MidiPortList list = ListMidiPorts();
    EXPECT_TRUE(list.inputNames.empty());
    EXPECT_TRUE(list.outputNames.empty());
    EXPECT_EQ(list.defaultInput, 0);
    EXPECT_EQ(list.defaultOutput, 0);
    EXPECT_TRUE(trace_.Lines().empty());
}

// The technologies of the outputs in device order, and the position that must become the default.
struct DefaultCase {
    std::vector<mm::WORD> technologies;
    std::int32_t defaultOutput;
};

class DefaultOutputTest : public ListTest, public ::testing::WithParamInterface<DefaultCase> {};

// Only MOD_MIDIPORT counts as hardware, and a later one wins over an earlier one. With hardware at
// 1 and 3 the default is 3; with three synthesizers and no hardware it falls back to 0. The
// input's default is 0.
TEST_P(DefaultOutputTest, IsTheLastHardwarePort) {
    std::vector<mm::PortInfo> outputs;
    for (std::size_t i = 0; i < GetParam().technologies.size(); ++i) {
        outputs.push_back(Port("out" + std::to_string(i), GetParam().technologies[i]));
    }
    Use({Port("in")}, outputs);
    const MidiPortList list = ListMidiPorts();
    EXPECT_EQ(list.defaultOutput, GetParam().defaultOutput);
    EXPECT_EQ(list.defaultInput, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DefaultOutputTest,
    ::testing::Values(DefaultCase{{mm::MOD_SYNTH, mm::MOD_MIDIPORT, mm::MOD_SYNTH}, 1},
                      DefaultCase{
                          {mm::MOD_SYNTH, mm::MOD_MIDIPORT, mm::MOD_SWSYNTH, mm::MOD_MIDIPORT}, 3},
                      DefaultCase{{mm::MOD_SYNTH, mm::MOD_SWSYNTH, mm::MOD_WAVETABLE}, 0},
                      DefaultCase{{mm::MOD_MIDIPORT}, 0}),
    [](const auto& info) {
        // Test names must be unique within the suite; the count and the default together are, as
        // in 3Ports_Default1 and 3Ports_Default0.
        return std::to_string(info.param.technologies.size()) + "Ports_Default" +
               std::to_string(info.param.defaultOutput);
    });

// A position in the list and a device number part ways as soon as a device is left out. With in1
// unreadable, the inputs stand as in0 and in2, so position 1 means device 2. The list keeps that
// mapping, and a position outside it gives -1, which opening refuses.
TEST_F(ListTest, UnreadableDevicesAreTracedLeftOutAndPositionsMapToDeviceNumbers) {
    Use({Port("in0"), Port("in1"), Port("in2")}, {Port("out0", mm::MOD_MIDIPORT), Port("out1"),
                                                  Port("out2", mm::MOD_MIDIPORT), Port("out3")});
    // The last argument lets one call succeed first, so in0 is read and in1 fails; the 0 below
    // fails the very first output.
    FailNextCall(Call::midiInGetDevCapsA, kCode, 1);   // in1
    FailNextCall(Call::midiOutGetDevCapsA, kCode, 0);  // out0
    const MidiPortList list = ListMidiPorts();

    EXPECT_EQ(trace_.Lines(),
              (std::vector<std::string>{"midiInGetDevCaps: " + MidiInErrorText(kCode),
                                        "midiOutGetDevCaps: " + MidiInErrorText(kCode)}));
    EXPECT_EQ(list.inputNames, (std::vector<std::string>{"in0", "in2"}));
    EXPECT_EQ(list.outputNames, (std::vector<std::string>{"out1", "out2", "out3"}));
    EXPECT_EQ(list.InputDevice(0), 0);
    EXPECT_EQ(list.InputDevice(1), 2);
    EXPECT_EQ(list.InputDevice(2), -1);
    EXPECT_EQ(list.InputDevice(-1), -1);
    // The default output, out2, stands at position 1.
    EXPECT_EQ(list.defaultOutput, 1);
    // The default is a position too and goes through the same mapping: position 1 is device 2.
    // Used directly as a device number it would open out1.
    EXPECT_EQ(list.OutputDevice(list.defaultOutput), 2);
    EXPECT_EQ(list.OutputDevice(3), -1);

    // The chosen entry is the device that is opened.
    QueuedWindow window;
    DownloadPorts ports(window, [](const std::string&) {});
    // The fixed backend notes the name of the port it is asked for, but the opening still fails.
    // The throw is expected here; the names noted below are what the test is after.
    EXPECT_THROW(ports.OpenInputPort(list.InputDevice(1)), SetupFailure);
    EXPECT_THROW(ports.OpenOutputPort(list.OutputDevice(list.defaultOutput)), SetupFailure);
    EXPECT_EQ(backend_->openedInputs, std::vector<std::string>{"in2"});
    EXPECT_EQ(backend_->openedOutputs, std::vector<std::string>{"out2"});
}

// The first name has 54 characters, so the name field must be longer than the 32 of the Windows
// headers. A name that is too long loses its end, leaving room for the closing zero. Spaces at
// either end stay, and equal names stay as separate entries, since each stands for a device of its
// own.
TEST_F(ListTest, NamesAreKeptWholeUpToTheFieldAndAsGiven) {
    const std::string jackName = "Midi-Bridge:Virtual MIDI Card 1 (capture): VirMIDI 1-0";
    const std::string tooLong(mm::MAXPNAMELEN + 10, 'x');
    Use({Port(jackName), Port(tooLong), Port(" Midi Through  "), Port(" Midi Through  ")}, {});
    const MidiPortList list = ListMidiPorts();
    EXPECT_EQ(list.inputNames,
              (std::vector<std::string>{jackName, std::string(mm::MAXPNAMELEN - 1, 'x'),
                                        " Midi Through  ", " Midi Through  "}));
}

// The field's size bounds the reading. A plain C string read would run past the end of a field
// that is full to its last byte; where there is a zero, the name ends at the first one, here after
// 5 characters.
TEST(PortName, AFieldWithNoZeroIsTakenWhole) {
    char field[mm::MAXPNAMELEN];
    std::memset(field, 'A', sizeof field);
    EXPECT_EQ(PortName(field), std::string(mm::MAXPNAMELEN, 'A'));
    field[5] = '\0';
    EXPECT_EQ(PortName(field), "AAAAA");
}

// A chosen entry, given as a position in the list before a change, and the position where it must
// be found in the list after it, or -1 if there is none.
struct SamePortCase {
    std::vector<std::string> before;
    std::int32_t position;
    std::vector<std::string> after;
    std::int32_t found;
};

class SamePortTest : public ::testing::TestWithParam<SamePortCase> {};

// Positions shift when devices come and go, so the name decides: "b" at 1 is found at 2 once "new"
// stands in front.
TEST_P(SamePortTest, FindsTheEntryByNameWhereverItNowStands) {
    const SamePortCase& c = GetParam();
    EXPECT_EQ(FindSamePort(c.before, c.position, c.after), c.found);
}

// Positions -1 and 2 lie outside a list of two, and 0 lies outside an empty one; all give -1.
// Among equal names, position 1 is the second "x" and is found as the second one, at 2. Position 2
// is the third, but only two remain, so the first is taken, at 1.
INSTANTIATE_TEST_SUITE_P(Cases, SamePortTest,
                         ::testing::Values(SamePortCase{{"a", "b"}, 1, {"new", "a", "b"}, 2},
                                           SamePortCase{{"a", "b"}, 1, {"a"}, -1},
                                           SamePortCase{{"a", "b"}, -1, {"a", "b"}, -1},
                                           SamePortCase{{"a", "b"}, 2, {"a", "b"}, -1},
                                           SamePortCase{{}, 0, {"a"}, -1},
                                           // Equal names: the same how-manieth, else the first.
                                           SamePortCase{{"x", "x", "x"}, 1, {"y", "x", "x"}, 2},
                                           SamePortCase{{"x", "x", "x"}, 2, {"y", "x", "x"}, 1},
                                           SamePortCase{{"x", "x"}, 1, {"y", "x"}, 1}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace tamrisk::testing
