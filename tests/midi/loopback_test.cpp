// The loopback service: the device sees what is sent, and queued replies
// reach the input in order of their due times, never before them.
#include <gtest/gtest.h>

#include "tests/midi/midi_test_support.h"
#include "tests/support/self_stopping_listener.h"

namespace tamrisk::testing {
namespace {

using Clock = mm::LoopbackReplies::Clock;

// Records each delivery with the time it came.
class TimedListener : public mm::InputListener {
public:
    // Both lists grow under one lock, so index i in got and in at means the same delivery.
    void OnMidiBytes(const std::uint8_t* bytes, std::size_t count) override {
        std::lock_guard lock(mutex);
        got.emplace_back(bytes, bytes + count);
        at.push_back(Clock::now());
    }
    // The tests read got and at without this lock, and do so only once WaitUntilDelivered has
    // returned true.
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> got;
    std::vector<Clock::time_point> at;
};

class LoopbackTest : public ::testing::Test {
protected:
    // A failed ASSERT here returns from Open alone; the calling test is marked failed but goes on.
    void Open() {
        ASSERT_EQ(backend_.OpenInput(backend_.ListInputs().at(0), listener_, input_),
                  mm::MMSYSERR_NOERROR);
        ASSERT_EQ(input_->Start(), mm::MMSYSERR_NOERROR);
    }
    mm::LoopbackBackend backend_;
    TimedListener listener_;
    // Declared last and so destroyed first: the connection goes while the listener and the backend
    // it was opened with still exist.
    std::unique_ptr<mm::InputConnection> input_;
};

TEST_F(LoopbackTest, OffersOneInputAndOneHardwareOutput) {
    const auto inputs = backend_.ListInputs();
    const auto outputs = backend_.ListOutputs();
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(inputs[0].name, "Loopback Device In");
    EXPECT_EQ(outputs[0].name, "Loopback Device Out");
    EXPECT_EQ(outputs[0].technology, mm::MOD_MIDIPORT);
    backend_.SetAvailable(false);
    EXPECT_TRUE(backend_.ListInputs().empty());
    EXPECT_TRUE(backend_.ListOutputs().empty());
    // The port entry was listed while the service was available. Opening it afterwards must fail
    // with MMSYSERR_NODRIVER, so an old list entry does not get round SetAvailable(false).
    EXPECT_EQ(backend_.OpenInput(inputs[0], listener_, input_), mm::MMSYSERR_NODRIVER);
}

TEST_F(LoopbackTest, RepliesComeInOrderOfDueTimeThenOfQueuing) {
    Open();
    const auto now = Clock::now();
    const std::uint8_t a = 0xA, b = 0xB, c = 0xC;
    // The reply queued first is due last. b and c share one due time, so only the order of queuing
    // can decide between them: queued a, b, c, they arrive b, c, a.
    backend_.SendAt(now + 30ms, &a, 1);
    backend_.SendAt(now + 10ms, &b, 1);
    backend_.SendAt(now + 10ms, &c, 1);
    ASSERT_TRUE(backend_.WaitUntilDelivered(20s));
    EXPECT_EQ(listener_.got, (std::vector<std::vector<std::uint8_t>>{{b}, {c}, {a}}));
}

TEST_F(LoopbackTest, PacedBytesNeverArriveBeforeTheirDueTime) {
    Open();
    // 31250 baud: a byte every 320 us.
    constexpr auto kByteTime = std::chrono::microseconds(320);
    // The start lies 2 ms ahead to leave time for queuing before the first byte is due. Byte i is
    // due i * 320 us later, so the last one, i = 19, is due 6080 us after the start.
    const auto start = Clock::now() + 2ms;
    std::vector<Clock::time_point> due;
    for (std::uint8_t i = 0; i < 20; ++i) {
        due.push_back(start + i * kByteTime);
        backend_.SendAt(due.back(), &i, 1);
    }
    ASSERT_TRUE(backend_.WaitUntilDelivered(20s));
    ASSERT_EQ(listener_.at.size(), due.size());
    for (std::size_t i = 0; i < due.size(); ++i) {
        // Only the lower bound is checked. A busy machine may deliver late, so an upper bound
        // would make the test depend on load.
        EXPECT_GE(listener_.at[i], due[i]) << i;
        EXPECT_EQ(listener_.got[i], std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)});
    }
}

TEST_F(LoopbackTest, BytesDueWhileNobodyListensAreLost) {
    const std::uint8_t note[] = {0x90, 0x3C, 0x64};
    backend_.Send(note, sizeof note);
    // The wait must come before Open. Otherwise the note could still be pending when the input
    // starts, and would then be heard. It returns true although no listener got the bytes: what
    // has come due counts as delivered even when it is lost.
    ASSERT_TRUE(backend_.WaitUntilDelivered(20s));
    Open();
    // The second half repeats the check with an input that is open but stopped, which must lose
    // the bytes just as a missing one does.
    input_->Stop();
    backend_.Send(note, sizeof note);
    ASSERT_TRUE(backend_.WaitUntilDelivered(20s));
    EXPECT_TRUE(listener_.got.empty());
}

TEST_F(LoopbackTest, AListenerMayStopItsOwnInputFromInsideItsCallback) {
    SelfStoppingListener stopper(3);
    ASSERT_EQ(backend_.OpenInput(backend_.ListInputs().at(0), stopper, input_),
              mm::MMSYSERR_NOERROR);
    // The listener can be given its input only now, since the connection does not exist until
    // OpenInput has filled input_.
    stopper.Attach(input_.get());
    // The shared check does not know the backend; this function is its way to send a message to
    // the input under test.
    CheckAListenerStopsItsOwnInput(*input_, stopper, [this](const std::vector<std::uint8_t>& m) {
        backend_.Send(m.data(), m.size());
        return true;
    });
}

TEST_F(LoopbackTest, PendingRepliesCanBeCancelledAndDoNotHoldUpTheEnd) {
    Open();
    const std::uint8_t late = 0xFE;
    backend_.SendAfter(std::chrono::hours(1), &late, 1);
    // The reply is due in an hour, so a wait of 1 ms has to time out. After CancelPending nothing
    // is queued and even a wait of 0 ms succeeds.
    EXPECT_FALSE(backend_.WaitUntilDelivered(1ms));
    backend_.CancelPending();
    EXPECT_TRUE(backend_.WaitUntilDelivered(0ms));
    backend_.SendAfter(std::chrono::hours(1), &late, 1);
    // Destroying the backend with a reply still queued does not wait for it.
}

// Answers each message with its own bytes, after a delay.
class EchoDevice : public mm::LoopbackDevice {
public:
    // The message is recorded before its answer is queued, so a test that has received the answer
    // will also find the message in seen.
    void OnMessage(const std::uint8_t* bytes, std::size_t count,
                   mm::LoopbackReplies& replies) override {
        seen.emplace_back(bytes, bytes + count);
        replies.SendAfter(2ms, bytes, count);
    }
    std::vector<std::vector<std::uint8_t>> seen;
};

class LoopbackDeviceTest : public LoopbackFixture {};

TEST_F(LoopbackDeviceTest, TheDeviceSeesEachMessageAndItsAnswerFillsAnInputBuffer) {
    auto device = std::make_shared<EchoDevice>();
    loopback_->SetDevice(device);
    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
    ASSERT_EQ(mm::midiInOpen(&in, 0, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutOpen(&out, 0, window_.AsCallback(), 0, mm::CALLBACK_WINDOW),
              mm::MMSYSERR_NOERROR);
    // As long as the frame sent below, so the echo has to fill it to the last byte and come back
    // in one piece.
    char buffer[138];
    mm::MIDIHDR inHeader{};
    inHeader.lpData = buffer;
    inHeader.dwBufferLength = sizeof buffer;
    ASSERT_EQ(mm::midiInPrepareHeader(in, &inHeader, sizeof inHeader), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiInAddBuffer(in, &inHeader, sizeof inHeader), mm::MMSYSERR_NOERROR);
    // The input is ready before anything is sent. The echo follows after only 2 ms and would be
    // lost if the input were not yet started.
    ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);

    auto frame = SysEx(138);
    mm::MIDIHDR outHeader{};
    outHeader.lpData = reinterpret_cast<char*>(frame.data());
    outHeader.dwBufferLength = static_cast<mm::DWORD>(frame.size());
    ASSERT_EQ(mm::midiOutPrepareHeader(out, &outHeader, sizeof outHeader), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutLongMsg(out, &outHeader, sizeof outHeader), mm::MMSYSERR_NOERROR);
    // Checked without waiting: the device must have seen the whole message by the time
    // midiOutLongMsg returns.
    EXPECT_EQ(device->seen, std::vector<std::vector<std::uint8_t>>{frame});

    ASSERT_TRUE(loopback_->WaitUntilDelivered(20s));
    bool returned = false;
    for (const auto& n : window_.Take()) {
        // The window also holds other notifications, such as those from opening the ports; only
        // the returned buffer matters here.
        if (n.message != mm::MM_MIM_LONGDATA) continue;
        returned = true;
        EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + inHeader.dwBytesRecorded), frame);
    }
    EXPECT_TRUE(returned);
    // The header and its buffer are locals, so the reset takes them out of the input's queue, if
    // they are still there, before they go out of scope.
    mm::midiInReset(in);
    mm::midiInClose(in);
    mm::midiOutClose(out);
}

}  // namespace
}  // namespace tamrisk::testing
