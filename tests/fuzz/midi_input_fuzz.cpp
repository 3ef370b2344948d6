// The MIDI layer's input path: bytes from a device through the parser into
// the opener's buffers, which come back and are queued again as the
// download's routing does. A model of the buffer cycle, written apart from
// the layer, says what each buffer must hold and how it must come back:
// every SysEx byte lands in a buffer or is counted as dropped, and a
// buffer comes back as LONGERROR exactly when its message was broken (cut
// short by a status byte, or missing bytes that found no buffer).
//
// The input: byte 0 chooses 1 to 4 buffers, byte 1 their size (1 to 256);
// then operations, each one byte: 00nnnnnn feeds the next n + 1 bytes to
// the input at once; 01...... queues again every buffer that came back;
// 10...... queues again the oldest one that came back; 11...... resets
// the input (every buffer comes back), queues them all again and starts.
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "midi/mm/midi_in_handle.h"
#include "tests/fuzz/fuzz_support.h"

namespace tamrisk::fuzz {
namespace {

using namespace tamrisk::mm;

class StartedConnection final : public InputConnection {
public:
    MMRESULT Start() override { return MMSYSERR_NOERROR; }
    void Stop() override {}
};

class InputOnly final : public Backend {
public:
    const char* Name() const override { return "fuzz"; }
    std::vector<PortInfo> ListInputs() override { return {}; }
    std::vector<PortInfo> ListOutputs() override { return {}; }
    MMRESULT OpenInput(const PortInfo&, InputListener&,
                       std::unique_ptr<InputConnection>& connection) override {
        connection = std::make_unique<StartedConnection>();
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenOutput(const PortInfo&, std::unique_ptr<OutputConnection>&) override {
        return MMSYSERR_ERROR;
    }
};

struct Buffer {
    std::unique_ptr<char[]> data;  // exactly the buffer's size: ASan sees any overrun
    MIDIHDR header;
};

// What the layer must do with the buffers, byte by byte.
class Model {
public:
    struct Back {
        MIDIHDR* header;
        UINT message;
        std::vector<std::uint8_t> bytes;
    };

    void Queue(MIDIHDR* header) { queue_.push_back({header, {}}); }
    void Feed(std::uint8_t b) {
        if (inSysEx_ && b < 0x80) return SysExByte(b);
        if (b >= 0xF8 || b < 0x80) return;  // real-time, or a data byte outside a SysEx
        if (inSysEx_) {
            if (b == 0xF7) {
                SysExByte(b);
                if (HeadHolds()) HandBack(broken_ ? MM_MIM_LONGERROR : MM_MIM_LONGDATA);
            } else if (HeadHolds()) {
                HandBack(MM_MIM_LONGERROR);  // cut short by a status byte
            }
            inSysEx_ = false;
            broken_ = false;
            if (b == 0xF7) return;
        }
        if (b == 0xF0) {
            inSysEx_ = true;
            SysExByte(b);
        }
    }
    void Reset() {
        inSysEx_ = false;
        broken_ = false;
        while (!queue_.empty()) HandBack(MM_MIM_LONGDATA);
    }

    std::deque<Back> back;  // in the order they must come back
    std::uint64_t dropped = 0;

private:
    struct Queued {
        MIDIHDR* header;
        std::vector<std::uint8_t> bytes;
    };
    bool HeadHolds() const { return !queue_.empty() && !queue_.front().bytes.empty(); }
    void SysExByte(std::uint8_t b) {
        if (queue_.empty()) {
            ++dropped;
            broken_ = true;
            return;
        }
        queue_.front().bytes.push_back(b);
        if (queue_.front().bytes.size() == queue_.front().header->dwBufferLength) {
            HandBack(broken_ ? MM_MIM_LONGERROR : MM_MIM_LONGDATA);
        }
    }
    void HandBack(UINT message) {
        back.push_back({queue_.front().header, message, std::move(queue_.front().bytes)});
        queue_.pop_front();
    }

    std::deque<Queued> queue_;
    bool inSysEx_ = false;
    bool broken_ = false;
};

// Checks each buffer as the layer hands it back against the model.
class Window final : public NotificationWindow {
public:
    explicit Window(Model& model) : model_(model) {}
    void PostNotification(UINT message, DWORD_PTR, DWORD_PTR param) override {
        if (message == MM_MIM_DATA) {
            FUZZ_CHECK((param & 0x80) != 0);  // a short message starts with its status
            return;
        }
        if (message != MM_MIM_LONGDATA && message != MM_MIM_LONGERROR) return;
        auto* header = reinterpret_cast<MIDIHDR*>(param);
        FUZZ_CHECK(!model_.back.empty());
        const Model::Back expected = std::move(model_.back.front());
        model_.back.pop_front();
        FUZZ_CHECK(header == expected.header);
        FUZZ_CHECK(message == expected.message);
        FUZZ_CHECK((header->dwFlags & MHDR_DONE) != 0 && (header->dwFlags & MHDR_INQUEUE) == 0);
        FUZZ_CHECK(header->dwBytesRecorded <= header->dwBufferLength);
        FUZZ_CHECK(header->dwBytesRecorded == expected.bytes.size());
        FUZZ_CHECK(expected.bytes.empty() ||
                   std::memcmp(header->lpData, expected.bytes.data(), expected.bytes.size()) == 0);
        returned.push_back(header);
    }
    std::deque<MIDIHDR*> returned;

private:
    Model& model_;
};

}  // namespace
}  // namespace tamrisk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamrisk::fuzz;
    if (size < 2) return 0;
    const std::size_t buffers = 1 + (data[0] & 3);
    const std::size_t length = 1 + static_cast<std::size_t>(data[1]);

    Model model;
    Window window(model);
    tamrisk::mm::detail::MidiInHandle in(reinterpret_cast<HMIDIIN>(1), window,
                                         std::make_shared<InputOnly>());
    FUZZ_CHECK(in.Open(PortInfo{}) == MMSYSERR_NOERROR);
    std::vector<Buffer> pool(buffers);
    auto queue = [&](MIDIHDR* header) {
        FUZZ_CHECK(in.AddBuffer(header) == MMSYSERR_NOERROR);
        model.Queue(header);
    };
    for (Buffer& b : pool) {
        b.data = std::make_unique<char[]>(length);
        b.header.lpData = b.data.get();
        b.header.dwBufferLength = static_cast<DWORD>(length);
        b.header.dwFlags = MHDR_PREPARED;
        queue(&b.header);
    }
    FUZZ_CHECK(in.Start() == MMSYSERR_NOERROR);

    std::size_t i = 2;
    while (i < size) {
        const std::uint8_t op = data[i++];
        switch (op >> 6) {
            case 0: {
                const std::size_t n = std::min<std::size_t>((op & 63) + 1, size - i);
                // A copy of exactly n bytes: the layer may read no further.
                const std::unique_ptr<std::uint8_t[]> chunk = std::make_unique<std::uint8_t[]>(n);
                std::memcpy(chunk.get(), data + i, n);
                for (std::size_t k = 0; k < n; ++k) model.Feed(chunk[k]);
                in.OnMidiBytes(chunk.get(), n);
                i += n;
                break;
            }
            case 1:
                while (!window.returned.empty()) {
                    queue(window.returned.front());
                    window.returned.pop_front();
                }
                break;
            case 2:
                if (!window.returned.empty()) {
                    queue(window.returned.front());
                    window.returned.pop_front();
                }
                break;
            default:
                model.Reset();
                FUZZ_CHECK(in.Reset() == MMSYSERR_NOERROR);
                while (!window.returned.empty()) {
                    queue(window.returned.front());
                    window.returned.pop_front();
                }
                FUZZ_CHECK(in.Start() == MMSYSERR_NOERROR);
                break;
        }
        FUZZ_CHECK(model.back.empty());  // everything due came back, in order
        FUZZ_CHECK(in.DroppedBytes() == model.dropped);
    }
    model.Reset();
    in.Close();
    FUZZ_CHECK(model.back.empty());
    return 0;
}
