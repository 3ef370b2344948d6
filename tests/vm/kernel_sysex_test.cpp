// SysEx through the ALSA backend over the kernel's own ports: Midi Through,
// VirMIDI (the kernel's byte parser, fed from its raw MIDI device) and USB
// MIDI (snd-usb-audio on one end of the cable, the gadget on the other).
// Runs in the guest of scripts/alsa-vm.sh.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/mm/mm_api.h"
#include "tests/vm/guest_support.h"

namespace tamrisk::vm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// F0, `length` - 2 seven-bit bytes from `seed`, F7.
Bytes SysEx(std::size_t length, unsigned seed) {
    Bytes bytes(length);
    unsigned x = seed * 2654435761u + 1;
    for (std::size_t i = 1; i + 1 < length; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<std::uint8_t>((x >> 16) & 0x7F);
    }
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// One input and one output of the layer with their buffers.
class KernelSysExTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (in_ != nullptr) {
            mm::midiInReset(in_);
            mm::midiInClose(in_);
        }
        if (out_ != nullptr) mm::midiOutClose(out_);
    }

    void OpenInput(const std::string& port, std::size_t buffers, std::size_t size) {
        const std::int32_t device = InputNumber(port);
        ASSERT_GE(device, 0) << "no input " << port;
        ASSERT_EQ(mm::midiInOpen(&in_, static_cast<mm::UINT>(device), window_.AsCallback(), 0,
                                 mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_NOERROR);
        for (std::size_t i = 0; i < buffers; ++i) {
            auto buffer = std::make_unique<Buffer>();
            buffer->data.resize(size);
            buffer->header.lpData = buffer->data.data();
            buffer->header.dwBufferLength = static_cast<mm::DWORD>(size);
            ASSERT_EQ(mm::midiInPrepareHeader(in_, &buffer->header, sizeof(mm::MIDIHDR)), 0u);
            ASSERT_EQ(mm::midiInAddBuffer(in_, &buffer->header, sizeof(mm::MIDIHDR)), 0u);
            buffers_.push_back(std::move(buffer));
        }
        ASSERT_EQ(mm::midiInStart(in_), mm::MMSYSERR_NOERROR);
    }

    void OpenOutput(const std::string& port) {
        const std::int32_t device = OutputNumber(port);
        ASSERT_GE(device, 0) << "no output " << port;
        ASSERT_EQ(mm::midiOutOpen(&out_, static_cast<mm::UINT>(device), window_.AsCallback(), 0,
                                  mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_NOERROR);
    }

    mm::MMRESULT Send(Bytes& bytes) {
        outHeader_ = {};
        outHeader_.lpData = reinterpret_cast<char*>(bytes.data());
        outHeader_.dwBufferLength = static_cast<mm::DWORD>(bytes.size());
        const mm::MMRESULT prepared =
            mm::midiOutPrepareHeader(out_, &outHeader_, sizeof outHeader_);
        if (prepared != mm::MMSYSERR_NOERROR) return prepared;
        return mm::midiOutLongMsg(out_, &outHeader_, sizeof outHeader_);
    }

    // The bytes of the next buffer handed back, -1 bytes (empty) on none;
    // `message` tells how it came back.
    bool NextBuffer(Bytes& bytes, mm::UINT& message, std::chrono::milliseconds timeout = 20s) {
        RecordingWindow::Notification n;
        if (!window_.Next({mm::MM_MIM_LONGDATA, mm::MM_MIM_LONGERROR}, n, timeout)) return false;
        const mm::MIDIHDR* header = n.Header();
        bytes.assign(header->lpData, header->lpData + header->dwBytesRecorded);
        message = n.message;
        lastHeader_ = n.Header();
        return true;
    }

    // Collects returned buffers (queueing each again) until one ends a
    // message with F7.
    Bytes Receive(std::chrono::milliseconds timeout = 20s) {
        Bytes message;
        for (;;) {
            Bytes piece;
            mm::UINT kind = 0;
            if (!NextBuffer(piece, kind, timeout)) {
                ADD_FAILURE() << "nothing more after " << message.size() << " bytes";
                return message;
            }
            EXPECT_EQ(kind, mm::MM_MIM_LONGDATA);
            message.insert(message.end(), piece.begin(), piece.end());
            EXPECT_EQ(mm::midiInAddBuffer(in_, lastHeader_, sizeof(mm::MIDIHDR)), 0u);
            if (!piece.empty() && piece.back() == 0xF7) return message;
        }
    }

    struct Buffer {
        std::vector<char> data;
        mm::MIDIHDR header{};
    };

    RecordingWindow window_;
    mm::HMIDIIN in_ = nullptr;
    mm::HMIDIOUT out_ = nullptr;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    mm::MIDIHDR outHeader_{};
    mm::MIDIHDR* lastHeader_ = nullptr;
};

// A raw MIDI device of the VirMIDI card, opened without blocking.
class RawMidi {
public:
    RawMidi(const std::string& path, int flags) : fd_(open(path.c_str(), flags | O_NONBLOCK)) {}
    ~RawMidi() {
        if (fd_ >= 0) close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    bool Write(const Bytes& bytes) {
        return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // The kernel starts a raw input at its first read, not at open or poll:
    // read once before anything is sent.
    void StartInput() { Take(); }
    // Reads until `count` bytes came or `timeout` passed.
    Bytes Read(std::size_t count, std::chrono::milliseconds timeout) {
        Bytes bytes;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            const Bytes chunk = Take();
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
            pollfd fd{fd_, POLLIN, 0};
            if (chunk.empty()) poll(&fd, 1, 50);
        }
        return bytes;
    }

private:
    Bytes Take() {
        std::array<std::uint8_t, 512> chunk{};
        const ssize_t n = read(fd_, chunk.data(), chunk.size());
        return n > 0 ? Bytes(chunk.begin(), chunk.begin() + n) : Bytes();
    }

    int fd_;
};

struct Path {
    const char* name;
    const char* out;  // where the layer sends
    const char* in;   // where the layer listens
};

const Path kPaths[] = {
    {"MidiThrough", kMidiThrough, kMidiThrough},
    {"UsbToGadget", kUsbMidi, kGadgetMidi},
    {"GadgetToUsb", kGadgetMidi, kUsbMidi},
};

class KernelPathTest : public KernelSysExTest, public ::testing::WithParamInterface<Path> {};

TEST_P(KernelPathTest, FramesArriveWholeAndByteExact) {
    OpenInput(GetParam().in, 2, 138);
    OpenOutput(GetParam().out);
    for (std::size_t length : {std::size_t{10}, std::size_t{138}, std::size_t{138}}) {
        Bytes frame = SysEx(length, static_cast<unsigned>(length));
        ASSERT_EQ(Send(frame), mm::MMSYSERR_NOERROR);
        Bytes got;
        mm::UINT kind = 0;
        ASSERT_TRUE(NextBuffer(got, kind)) << length << " bytes never arrived";
        EXPECT_EQ(kind, mm::MM_MIM_LONGDATA);
        EXPECT_EQ(got, frame) << length << " bytes";
        ASSERT_EQ(mm::midiInAddBuffer(in_, lastHeader_, sizeof(mm::MIDIHDR)), 0u);
    }
}

TEST_P(KernelPathTest, LongMessagesAreJoinedFromTheKernelsPieces) {
    OpenInput(GetParam().in, 2, 8192);
    OpenOutput(GetParam().out);
    for (std::size_t length : {std::size_t{257}, std::size_t{1000}, std::size_t{4096}}) {
        Bytes message = SysEx(length, 7);
        ASSERT_EQ(Send(message), mm::MMSYSERR_NOERROR);
        EXPECT_EQ(Receive(), message) << length << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, KernelPathTest, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// VirMIDI: what the layer sends comes out of the card's raw device, and what
// is written there reaches the layer through the kernel's byte parser.
TEST_F(KernelSysExTest, VirMidiCarriesFramesBothWaysThroughItsRawDevice) {
    const std::string raw = RawMidiPath("VirMIDI", 0);
    ASSERT_FALSE(raw.empty()) << "no VirMIDI card";
    RawMidi device(raw, O_RDWR);
    ASSERT_TRUE(device.Ok()) << raw;
    OpenInput(kVirMidi0, 2, 1024);
    OpenOutput(kVirMidi0);
    device.StartInput();

    Bytes frame = SysEx(138, 1);
    ASSERT_EQ(Send(frame), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(device.Read(frame.size(), 20s), frame);

    for (std::size_t length : {std::size_t{138}, std::size_t{1000}}) {
        const Bytes written = SysEx(length, 2);
        ASSERT_TRUE(device.Write(written));
        EXPECT_EQ(Receive(), written) << length << " bytes";
    }
}

// The premise of the test above: the kernel hands a long SysEx from a raw
// device over in pieces of at most 256 bytes.
TEST(KernelPiecesTest, TheKernelSplitsLongSysExIntoPieces) {
    const std::string raw = RawMidiPath("VirMIDI", 1);
    ASSERT_FALSE(raw.empty());
    snd_seq_t* seq = nullptr;
    ASSERT_GE(snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    const int port = snd_seq_create_simple_port(
        seq, "pieces", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);
    const std::int32_t virmidi = InputNumber(kVirMidi1);
    ASSERT_GE(virmidi, 0);
    // The VirMIDI 0-1 client: the one whose port carries that name.
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* info = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&info);
    snd_seq_client_info_set_client(client, -1);
    int source = -1;
    while (source < 0 && snd_seq_query_next_client(seq, client) >= 0) {
        snd_seq_port_info_set_client(info, snd_seq_client_info_get_client(client));
        snd_seq_port_info_set_port(info, -1);
        while (snd_seq_query_next_port(seq, info) >= 0) {
            if (std::string(snd_seq_port_info_get_name(info)) == kVirMidi1) {
                source = snd_seq_port_info_get_client(info);
            }
        }
    }
    ASSERT_GE(source, 0);
    ASSERT_GE(snd_seq_connect_from(seq, port, source, 0), 0);

    RawMidi device(raw, O_WRONLY);
    ASSERT_TRUE(device.Ok());
    const Bytes message = SysEx(1000, 3);
    ASSERT_TRUE(device.Write(message));
    Bytes joined;
    std::size_t pieces = 0;
    std::size_t largest = 0;
    snd_seq_nonblock(seq, 1);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (joined.size() < message.size() && std::chrono::steady_clock::now() < deadline) {
        snd_seq_event_t* event = nullptr;
        if (snd_seq_event_input(seq, &event) < 0 || event == nullptr) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        if (event->type != SND_SEQ_EVENT_SYSEX) continue;
        const auto* data = static_cast<const std::uint8_t*>(event->data.ext.ptr);
        joined.insert(joined.end(), data, data + event->data.ext.len);
        largest = std::max<std::size_t>(largest, event->data.ext.len);
        ++pieces;
    }
    snd_seq_close(seq);
    EXPECT_EQ(joined, message);
    EXPECT_GT(pieces, 1u);
    EXPECT_LE(largest, 256u);
}

// Two buffers of 138 bytes: a longer message fills the first, goes on in the
// second; reset hands back what is still queued, empty.
TEST_F(KernelSysExTest, BuffersFillInOrderAndResetHandsBackTheRest) {
    OpenInput(kMidiThrough, 2, 138);
    OpenOutput(kMidiThrough);
    Bytes message = SysEx(200, 4);
    ASSERT_EQ(Send(message), mm::MMSYSERR_NOERROR);
    Bytes first, second;
    mm::UINT kind = 0;
    ASSERT_TRUE(NextBuffer(first, kind));
    EXPECT_EQ(kind, mm::MM_MIM_LONGDATA);
    EXPECT_EQ(first, Bytes(message.begin(), message.begin() + 138));
    mm::MIDIHDR* firstHeader = lastHeader_;
    ASSERT_TRUE(NextBuffer(second, kind));
    EXPECT_EQ(second, Bytes(message.begin() + 138, message.end()));

    ASSERT_EQ(mm::midiInAddBuffer(in_, firstHeader, sizeof(mm::MIDIHDR)), 0u);
    ASSERT_EQ(mm::midiInReset(in_), mm::MMSYSERR_NOERROR);
    Bytes rest;
    ASSERT_TRUE(NextBuffer(rest, kind));
    EXPECT_EQ(lastHeader_, firstHeader);
    EXPECT_EQ(kind, mm::MM_MIM_LONGDATA);
    EXPECT_TRUE(rest.empty());
    EXPECT_FALSE(NextBuffer(rest, kind, 300ms)) << "a buffer came back twice";

    // With no buffer queued the next message is counted as dropped.
    ASSERT_EQ(mm::midiInStart(in_), mm::MMSYSERR_NOERROR);
    Bytes frame = SysEx(138, 5);
    ASSERT_EQ(Send(frame), mm::MMSYSERR_NOERROR);
    mm::DWORD dropped = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (dropped < 138 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(mm::midiInGetDroppedBytes(in_, &dropped), mm::MMSYSERR_NOERROR);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(dropped, 138u);
}

// Another program's client whose ports the layer has open goes away: the
// next send fails with a clear text, and closing does not wait for it.
TEST_F(KernelSysExTest, APeerThatVanishesGivesAClearErrorAndNoHang) {
    snd_seq_t* peer = nullptr;
    ASSERT_GE(snd_seq_open(&peer, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    snd_seq_set_client_name(peer, "Vanishing Peer");
    ASSERT_GE(
        snd_seq_create_simple_port(peer, "io",
                                   SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                       SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE),
        0);
    OpenInput("io", 2, 138);
    OpenOutput("io");
    Bytes frame = SysEx(138, 6);
    ASSERT_EQ(Send(frame), mm::MMSYSERR_NOERROR);

    snd_seq_close(peer);
    const mm::MMRESULT sent = Send(frame);
    EXPECT_EQ(sent, mm::MIDIERR_NODEVICE);
    char text[mm::MAXERRORLENGTH] = {};
    mm::midiOutGetErrorTextA(sent, text, sizeof text);
    EXPECT_STREQ(text, "The MIDI output port has disappeared.");
    EXPECT_EQ(mm::midiInReset(in_), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiInClose(in_), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiOutClose(out_), mm::MMSYSERR_NOERROR);
    in_ = nullptr;
    out_ = nullptr;
}

}  // namespace
}  // namespace tamrisk::vm
