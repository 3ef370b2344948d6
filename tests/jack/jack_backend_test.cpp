// The JACK backend against a private server on the dummy backend.
#include "midi/mm/backends/jack/jack_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <numeric>
#include <thread>

#include "tests/jack/jack_test_clients.h"
#include "tests/support/private_jack_server.h"
#include "tests/support/self_stopping_listener.h"

namespace tamrisk::testing {
namespace {

using namespace std::chrono_literals;
using mm::MMSYSERR_NOERROR;

std::vector<std::uint8_t> SysEx(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(length);
    bytes.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < length; ++i)
        bytes[i] = static_cast<std::uint8_t>((seed + i * 7) & 0x7F);
    bytes.back() = 0xF7;
    return bytes;
}

bool Contains(const std::vector<mm::PortInfo>& ports, const std::string& id) {
    return std::any_of(ports.begin(), ports.end(), [&](const auto& p) { return p.id == id; });
}

const mm::PortInfo* Find(const std::vector<mm::PortInfo>& ports, const std::string& id) {
    for (const auto& p : ports) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// The layer's client under a name of this process's own (see PeerClient).
std::shared_ptr<mm::Backend> Backend() {
    return mm::MakeJackBackend("tamrisk-flash-" + std::to_string(getpid()));
}

class JackBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<PrivateJackServer>();
        ASSERT_TRUE(server_->Start()) << server_->Error();
        backend_ = Backend();
    }
    static void TearDownTestSuite() {
        backend_.reset();
        server_.reset();
    }
    void SetUp() override {
        // Never skipped: without the server this is a failure.
        ASSERT_TRUE(server_ != nullptr && server_->Running()) << "no private JACK server";
    }

    // An echo client with our output feeding it and its output feeding our
    // input, started.
    struct Loop {
        std::unique_ptr<EchoClient> echo;
        RecordingListener listener;
        std::unique_ptr<mm::InputConnection> in;
        std::unique_ptr<mm::OutputConnection> out;
    };
    static std::unique_ptr<Loop> MakeLoop(const std::string& echoName, int overrunEvery = 0,
                                          int overrunPeriods = 0) {
        auto loop = std::make_unique<Loop>();
        loop->echo = std::make_unique<EchoClient>(echoName, overrunEvery, overrunPeriods);
        if (!loop->echo->Ok()) {
            ADD_FAILURE() << "echo client did not start";
            return nullptr;
        }
        EXPECT_EQ(backend_->OpenInput({loop->echo->OutPort(), "", mm::MOD_SWSYNTH}, loop->listener,
                                      loop->in),
                  MMSYSERR_NOERROR);
        EXPECT_EQ(backend_->OpenOutput({loop->echo->InPort(), "", mm::MOD_SWSYNTH}, loop->out),
                  MMSYSERR_NOERROR);
        if (loop->in != nullptr) {
            EXPECT_EQ(loop->in->Start(), MMSYSERR_NOERROR);
        }
        if (loop->in == nullptr || loop->out == nullptr) loop.reset();
        return loop;
    }

    static std::unique_ptr<PrivateJackServer> server_;
    static std::shared_ptr<mm::Backend> backend_;
};
std::unique_ptr<PrivateJackServer> JackBackendTest::server_;
std::shared_ptr<mm::Backend> JackBackendTest::backend_;

TEST_F(JackBackendTest, ListsOtherClientsMidiPortsAndTheirPhysicalFlag) {
    PeerClient peer("peer");
    ASSERT_TRUE(peer.Ok());
    const std::string source = peer.AddPort("source", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    const std::string sink = peer.AddPort("sink", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    const std::string cable =
        peer.AddPort("cable", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput | JackPortIsPhysical);
    const std::string audio = peer.AddPort("audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    ASSERT_FALSE(cable.empty());
    ASSERT_TRUE(peer.Activate());

    // One port of our own must not be offered back.
    std::unique_ptr<mm::OutputConnection> out;
    ASSERT_EQ(backend_->OpenOutput({sink, "", mm::MOD_SWSYNTH}, out), MMSYSERR_NOERROR);

    const auto inputs = backend_->ListInputs();
    const auto outputs = backend_->ListOutputs();
    ASSERT_TRUE(Contains(inputs, source));
    EXPECT_EQ(Find(inputs, source)->technology, mm::MOD_SWSYNTH);
    EXPECT_EQ(Find(inputs, source)->name, source);  // the port as JACK names it
    EXPECT_FALSE(Contains(inputs, sink));
    ASSERT_TRUE(Contains(outputs, sink) && Contains(outputs, cable));
    EXPECT_EQ(Find(outputs, sink)->technology, mm::MOD_SWSYNTH);
    EXPECT_EQ(Find(outputs, cable)->technology, mm::MOD_MIDIPORT);
    EXPECT_FALSE(Contains(outputs, audio));
    for (const auto& list : {inputs, outputs}) {
        for (const auto& p : list) {
            EXPECT_EQ(p.id.rfind("tamrisk-flash", 0), std::string::npos) << p.id;
        }
    }
    // The same answer twice: device numbers rest on it.
    const auto again = backend_->ListOutputs();
    ASSERT_EQ(again.size(), outputs.size());
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].id, outputs[i].id);
}

TEST_F(JackBackendTest, FrameOfABlockCrossesBothWaysByteExact) {
    const auto loop = MakeLoop("echo-block");
    ASSERT_NE(loop, nullptr);
    const auto frame = SysEx(138, 3);
    ASSERT_EQ(loop->out->Send(frame.data(), frame.size()), MMSYSERR_NOERROR);
    ASSERT_TRUE(loop->listener.WaitForBytes(frame.size(), 20s));
    const auto calls = loop->listener.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], frame);
    EXPECT_EQ(loop->out->Drain(20000), MMSYSERR_NOERROR);
}

TEST_F(JackBackendTest, ManyFramesSentBackToBackArriveWholeAndInOrder) {
    const auto loop = MakeLoop("echo-many");
    ASSERT_NE(loop, nullptr);
    // More than the output ring holds at once, so Send has to wait for room.
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 600; ++i) {
        auto frame = SysEx(138, static_cast<std::uint8_t>(i));
        frame[1] = static_cast<std::uint8_t>(i & 0x7F);
        frame[2] = static_cast<std::uint8_t>(i >> 7);
        ASSERT_EQ(loop->out->Send(frame.data(), frame.size()), MMSYSERR_NOERROR) << i;
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(loop->out->Drain(20000), MMSYSERR_NOERROR);
    ASSERT_TRUE(loop->listener.WaitForBytes(expected.size(), 20s));
    for (const auto& call : loop->listener.Calls()) EXPECT_EQ(call.size(), 138u);
    EXPECT_EQ(loop->listener.Bytes(), expected);
}

TEST_F(JackBackendTest, IdenticalRepliesToEachMessageAreAllHandedOver) {
    // Acknowledgements are alike: each reply repeats the one before, and
    // only a message sent in between tells it from a buffer read again.
    const auto loop = MakeLoop("echo-alike");
    ASSERT_NE(loop, nullptr);
    const auto ack = SysEx(10, 5);
    constexpr int kTrips = 100;
    for (int i = 1; i <= kTrips; ++i) {
        ASSERT_EQ(loop->out->Send(ack.data(), ack.size()), MMSYSERR_NOERROR) << i;
        ASSERT_TRUE(loop->listener.WaitForBytes(ack.size() * static_cast<std::size_t>(i), 20s))
            << "reply " << i << " was not handed over";
    }
    EXPECT_EQ(loop->listener.Calls().size(), static_cast<std::size_t>(kTrips));
}

TEST_F(JackBackendTest, IdenticalRepliesToMessagesSentByAnotherServiceAreAllHandedOver) {
    // A device that hears on another service and answers on JACK: our JACK
    // client hands nothing over, and only the layer's word that a message
    // went out elsewhere tells a reply from a buffer read again. Here the
    // other service is a second JACK client of ours.
    EchoClient echo("echo-elsewhere");
    ASSERT_TRUE(echo.Ok());
    const auto elsewhere = mm::MakeJackBackend("tamrisk-elsewhere-" + std::to_string(getpid()));
    RecordingListener listener;
    std::unique_ptr<mm::InputConnection> in;
    std::unique_ptr<mm::OutputConnection> out;
    ASSERT_EQ(backend_->OpenInput({echo.OutPort(), "", mm::MOD_SWSYNTH}, listener, in),
              MMSYSERR_NOERROR);
    ASSERT_EQ(elsewhere->OpenOutput({echo.InPort(), "", mm::MOD_SWSYNTH}, out), MMSYSERR_NOERROR);
    ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
    const auto ack = SysEx(10, 5);
    constexpr int kTrips = 50;
    // A real late cycle (a busy machine makes them) may drop a reply in its
    // quiet: that is made up by a resend after 3 s, as the flasher's time-out
    // does. Without the word from the other service every reply after the
    // first would be dropped, and so would each resend.
    const auto send = [&] {
        backend_->NoteSentElsewhere();
        return out->Send(ack.data(), ack.size());
    };
    for (int i = 1; i <= kTrips; ++i) {
        ASSERT_EQ(send(), MMSYSERR_NOERROR) << i;
        int sends = 1;
        while (!listener.WaitForBytes(ack.size() * static_cast<std::size_t>(i), 3s)) {
            ASSERT_LT(sends, 6) << "reply " << i << " was not handed over after " << sends
                                << " sends";
            ASSERT_EQ(send(), MMSYSERR_NOERROR) << i;
            ++sends;
        }
    }
    EXPECT_EQ(listener.Calls().size(), static_cast<std::size_t>(kTrips));
    in.reset();
    out.reset();
}

TEST_F(JackBackendTest, EachOfIdenticalMessagesGetsOneReplyWhileThePeerOverruns) {
    // The echo overruns after every reply, by less and by more than the
    // server waits for it (about 6 s in all): its old buffer is read again,
    // a message sent meanwhile may never reach it, and once it runs again it
    // may see our last message a second time. Each message must still get
    // exactly one reply: none would stall the dialogue until a time-out,
    // two would answer the next message before it is sent.
    for (const int periods : {5, 25}) {
        const auto loop = MakeLoop("echo-overrun-" + std::to_string(periods), 1, periods);
        ASSERT_NE(loop, nullptr);
        const auto ack = SysEx(10, 5);
        constexpr int kTrips = 16;
        for (int i = 1; i <= kTrips; ++i) {
            ASSERT_EQ(loop->out->Send(ack.data(), ack.size()), MMSYSERR_NOERROR) << i;
            ASSERT_TRUE(loop->listener.WaitForBytes(ack.size() * static_cast<std::size_t>(i), 5s))
                << periods << " periods: reply " << i << " was not handed over";
            // A second reply to this message would come within a few cycles.
            std::this_thread::sleep_for(20ms);
            ASSERT_EQ(loop->listener.Calls().size(), static_cast<std::size_t>(i))
                << periods << " periods: a message answered twice";
        }
    }
}

TEST_F(JackBackendTest, MessageLongerThanAPeriodsBufferGoesOutInOrderedPieces) {
    const auto loop = MakeLoop("echo-long");
    ASSERT_NE(loop, nullptr);
    const auto message = SysEx(200 * 1024, 9);
    ASSERT_EQ(loop->out->Send(message.data(), message.size()), MMSYSERR_NOERROR);
    EXPECT_EQ(loop->out->Drain(20000), MMSYSERR_NOERROR);
    ASSERT_TRUE(loop->listener.WaitForBytes(message.size(), 20s));
    EXPECT_GT(loop->listener.Calls().size(), 1u);
    EXPECT_EQ(loop->listener.Bytes(), message);
}

TEST_F(JackBackendTest, InputHandsOverEachEventInArrivalOrder) {
    FeederClient feeder("feeder");
    ASSERT_TRUE(feeder.Ok());
    RecordingListener listener;
    std::unique_ptr<mm::InputConnection> in;
    ASSERT_EQ(backend_->OpenInput({feeder.OutPort(), "", mm::MOD_SWSYNTH}, listener, in),
              MMSYSERR_NOERROR);
    ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);

    // A long SysEx in three pieces, then a note-on and a clock tick.
    const auto sysex = SysEx(600, 1);
    const std::vector<std::vector<std::uint8_t>> events{{sysex.begin(), sysex.begin() + 256},
                                                        {sysex.begin() + 256, sysex.begin() + 512},
                                                        {sysex.begin() + 512, sysex.end()},
                                                        {0x90, 0x3C, 0x64},
                                                        {0xF8}};
    for (const auto& e : events) ASSERT_TRUE(feeder.Queue(e));
    ASSERT_TRUE(listener.WaitForBytes(604, 20s));
    EXPECT_EQ(listener.Calls(), events);
}

TEST_F(JackBackendTest, StoppedInputHandsOverNothing) {
    const auto loop = MakeLoop("echo-stop");
    ASSERT_NE(loop, nullptr);
    const auto frame = SysEx(10, 5);
    loop->in->Stop();
    ASSERT_EQ(loop->out->Send(frame.data(), frame.size()), MMSYSERR_NOERROR);
    ASSERT_EQ(loop->out->Drain(20000), MMSYSERR_NOERROR);
    // Two frames through the echo are enough for the stopped one to have
    // arrived, had it been let through.
    ASSERT_EQ(loop->in->Start(), MMSYSERR_NOERROR);
    ASSERT_EQ(loop->out->Send(frame.data(), frame.size()), MMSYSERR_NOERROR);
    ASSERT_TRUE(loop->listener.WaitForBytes(10, 20s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(loop->listener.Calls().size(), 1u);
}

TEST_F(JackBackendTest, AListenerMayStopItsOwnInputFromInsideItsCallback) {
    FeederClient feeder("feeder-stop");
    ASSERT_TRUE(feeder.Ok());
    SelfStoppingListener stopper(3);
    std::unique_ptr<mm::InputConnection> in;
    ASSERT_EQ(backend_->OpenInput({feeder.OutPort(), "", mm::MOD_SWSYNTH}, stopper, in),
              MMSYSERR_NOERROR);
    stopper.Attach(in.get());
    CheckAListenerStopsItsOwnInput(
        *in, stopper, [&](const std::vector<std::uint8_t>& m) { return feeder.Queue(m); });
}

TEST_F(JackBackendTest, SendFailsOnceTheDestinationIsGone) {
    const auto loop = MakeLoop("echo-gone");
    ASSERT_NE(loop, nullptr);
    const auto frame = SysEx(10, 2);
    ASSERT_EQ(loop->out->Send(frame.data(), frame.size()), MMSYSERR_NOERROR);
    loop->echo.reset();
    // The server tells of the loss in its own time: sends go on, bounded,
    // until one fails.
    mm::MMRESULT result = MMSYSERR_NOERROR;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (result == MMSYSERR_NOERROR && std::chrono::steady_clock::now() < deadline) {
        result = loop->out->Send(frame.data(), frame.size());
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(result, mm::MIDIERR_NODEVICE);
}

TEST_F(JackBackendTest, OpeningAPortThatIsNotThereFails) {
    RecordingListener listener;
    std::unique_ptr<mm::InputConnection> in;
    std::unique_ptr<mm::OutputConnection> out;
    EXPECT_EQ(backend_->OpenInput({"nobody:out", "", mm::MOD_SWSYNTH}, listener, in),
              mm::MIDIERR_NODEVICE);
    EXPECT_EQ(backend_->OpenOutput({"nobody:in", "", mm::MOD_SWSYNTH}, out), mm::MIDIERR_NODEVICE);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
}

// A server of its own, since this one dies.
TEST(JackServerLossTest, SendFailsWithoutHangingAndANewServerIsFoundAgain) {
    PrivateJackServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    auto backend = Backend();
    auto echo = std::make_unique<EchoClient>("echo-loss");
    ASSERT_TRUE(echo->Ok());
    RecordingListener listener;
    std::unique_ptr<mm::InputConnection> in;
    std::unique_ptr<mm::OutputConnection> out;
    ASSERT_EQ(backend->OpenInput({echo->OutPort(), "", mm::MOD_SWSYNTH}, listener, in),
              MMSYSERR_NOERROR);
    ASSERT_EQ(backend->OpenOutput({echo->InPort(), "", mm::MOD_SWSYNTH}, out), MMSYSERR_NOERROR);
    ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
    const auto frame = SysEx(138, 4);
    ASSERT_EQ(out->Send(frame.data(), frame.size()), MMSYSERR_NOERROR);
    ASSERT_TRUE(listener.WaitForBytes(138, 20s));

    server.Kill();
    // Sending goes on in a download until the loss is noticed; each send
    // must come back promptly, and soon with an error.
    auto sending = std::async(std::launch::async, [&] {
        mm::MMRESULT result = MMSYSERR_NOERROR;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (result == MMSYSERR_NOERROR && std::chrono::steady_clock::now() < deadline) {
            result = out->Send(frame.data(), frame.size());
            std::this_thread::sleep_for(5ms);
        }
        return result;
    });
    ASSERT_EQ(sending.wait_for(40s), std::future_status::ready) << "Send hung";
    const mm::MMRESULT result = sending.get();
    EXPECT_NE(result, MMSYSERR_NOERROR);
    EXPECT_EQ(result, mm::MMSYSERR_NODRIVER);
    EXPECT_EQ(out->Drain(1000), mm::MMSYSERR_NODRIVER);

    auto closing = std::async(std::launch::async, [&] {
        in.reset();
        out.reset();
        echo.reset();
    });
    ASSERT_EQ(closing.wait_for(30s), std::future_status::ready) << "closing hung";
    EXPECT_TRUE(backend->ListInputs().empty());

    // The same name again: the dead server's files must not stand in the way.
    ASSERT_TRUE(server.Start()) << server.Error();
    PeerClient peer("peer-again");
    ASSERT_TRUE(peer.Ok());
    const std::string source = peer.AddPort("source", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    const auto inputs = backend->ListInputs();
    std::string listed;
    for (const auto& p : inputs) listed += p.id + " ";
    EXPECT_TRUE(Contains(inputs, source)) << "looking for " << source << " in " << listed;
}

TEST(JackNoServerTest, ContributesNoPortsAndPrintsNothing) {
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", "tamrisk-test-nobody-home", 1);
    auto backend = Backend();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const auto inputs = backend->ListInputs();
    const auto outputs = backend->ListOutputs();
    RecordingListener listener;
    std::unique_ptr<mm::InputConnection> in;
    const mm::MMRESULT open = backend->OpenInput({"x:y", "", mm::MOD_SWSYNTH}, listener, in);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(inputs.empty());
    EXPECT_TRUE(outputs.empty());
    EXPECT_EQ(open, mm::MMSYSERR_NOTENABLED);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace tamrisk::testing
