// The port operations over the system's MIDI services and a real device: a
// 138-byte SysEx frame sent to a Midi Through port comes back whole through
// the message-only window and the routing, and the ports close cleanly.
// Skipped where the system lists no Midi Through port (Wine without a
// sequencer lists none; the ALSA guest has one).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "binding/win32/message_window.h"
#include "engine/sysex_frame.h"
#include "midi/mm/mm_api.h"
#include "midi/ports/download_ports.h"
#include "midi/ports/midi_port_list.h"
#include "midi/ports/notification_router.h"

namespace tamrisk {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Recorder : public ReplyTarget {
public:
    // The bytes are copied, so a recorded reply stays comparable after the caller's buffer has
    // been used again.
    void ProcessReply(const std::uint8_t* bytes, std::uint32_t count) override {
        replies.emplace_back(bytes, bytes + count);
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void AbortDownload() override { ++aborts; }
    std::vector<Bytes> replies;
    std::vector<std::string> messages;
    int aborts = 0;
};

// The two lists run in parallel: the position of a name gives its device number. The first name
// containing the text wins, and -1 means that none does.
std::int32_t FindDevice(const std::vector<std::string>& names,
                        const std::vector<std::int32_t>& devices) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].find("Midi Through") != std::string::npos) return devices[i];
    }
    return -1;
}

// Runs the calling thread's message loop, because a window's messages are dispatched only on the
// thread that created it. The condition is tested before each message, and with an empty queue at
// least about every 50 ms. Gives up with false after 20 seconds.
template <typename Done>
bool PumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG message{};
        if (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
    }
    return true;
}

TEST(MidiThrough, AFrameComesBackWholeThroughTheWindowAndTheRouting) {
    const MidiPortList list = ListMidiPorts();
    const std::int32_t in = FindDevice(list.inputNames, list.inputDevices);
    const std::int32_t out = FindDevice(list.outputNames, list.outputDevices);
    if (in < 0 || out < 0) GTEST_SKIP() << "no Midi Through port listed";

    Recorder recorder;
    // The window needs its handler before the router can exist, as the router needs the ports and
    // the ports need the window. The handler therefore looks through this pointer, and leaves
    // messages unhandled while it is null.
    NotificationRouter* routing = nullptr;
    MessageWindow window([&routing](UINT message, WPARAM wParam, LPARAM lParam) {
        return routing != nullptr && routing->WndProc(message, wParam, lParam);
    });
    DownloadPorts ports(
        window, [&recorder](const std::string& text) { recorder.messages.push_back(text); });
    NotificationRouter router(ports, recorder);
    routing = &router;

    ports.OpenInputPort(in);
    ports.OpenOutputPort(out);
    Bytes frame(kFrameBufferSize);
    frame.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i & 0x7F);
    frame.back() = 0xF7;
    for (int round = 0; round < 3; ++round) {
        // Each round sends a different frame, with 0, 1 or 2 as its first data byte, so an old
        // reply cannot pass for the new one.
        frame[1] = static_cast<std::uint8_t>(round);
        ASSERT_TRUE(ports.SendFrame(frame.data(), static_cast<std::int32_t>(frame.size())));
        // Round 0 waits for the first reply and round 2 for the third; replies are never cleared
        // between rounds.
        ASSERT_TRUE(PumpUntil([&] { return recorder.replies.size() > std::size_t(round); }))
            << "round " << round;
        EXPECT_EQ(recorder.replies.back(), frame) << "round " << round;
    }
    // The output gets up to 2000 ms to finish before the ports close under it.
    ports.DrainOutput(2000);
    ports.CloseInputPort();
    ports.CloseOutputPort();
    // Locals are destroyed in reverse order, the router before the window. Clearing the pointer
    // keeps a late window message from reaching a router that is gone.
    routing = nullptr;
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(recorder.aborts, 0);
}

}  // namespace
}  // namespace tamrisk
