// Drives downloads with a script decoded from the fuzz input: returned
// buffers (garbage, and well-formed replies so that the search gets past the
// product information), ticks, prompt answers, failed sends, the user's
// Cancel, deliveries while a message box or the time-out prompt is open, and
// input that arrives after the closing step. The host checks every request
// the protocol makes against the rules that hold whatever the device does,
// and that a buffer which is not a whole frame of the device (another
// sender's message, a piece of a long one) changes nothing at all.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/download_host.h"
#include "engine/download_protocol.h"
#include "engine/setup_failure.h"
#include "engine/sysex_frame.h"
#include "engine/user_texts.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/firmware_builder.h"
#include "trace/debug_trace.h"

namespace {

using namespace tamrisk;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kComplete = texts::kDownloadComplete;
constexpr std::string_view kMismatch = texts::kCircuitMismatch;
constexpr std::string_view kSendFailed = texts::kUnableToSendMessage;
constexpr int kMaxNesting = 3;

// The fuzz input, read front to back; zeros once it is used up.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    std::uint8_t Byte() { return Empty() ? 0 : data_[pos_++]; }
    Bytes Take(std::size_t n) {
        Bytes out(n, 0);
        for (auto& b : out) b = Byte();
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A firmware file chosen by the script: mostly valid, sometimes one that the
// load must refuse.
struct FirmwareFile {
    Bytes bytes;
    bool valid = true;
    std::int32_t blockCount = 0;
    std::uint8_t initCommand = 0;
    std::uint8_t circuitType = 0;

    static FirmwareFile From(Script& script) {
        static constexpr std::uint8_t kInitCommands[] = {0x00, 0x20, 0x01, 0x6F, 0x50, 0x7F};
        FirmwareFile file;
        const std::uint8_t shape = script.Byte();
        const std::size_t size = 33 + (script.Byte() | (script.Byte() & 0x01) << 8);
        file.initCommand = kInitCommands[script.Byte() % std::size(kInitCommands)];
        file.circuitType = script.Byte();
        file.bytes =
            testing::FirmwareBuilder(size)
                .Identity(testing::kIdentities[shape % 3])
                .InitCommand(file.initCommand)
                .CircuitType(file.circuitType)
                .Payload([](std::size_t i) { return static_cast<std::uint8_t>(i * 31 + (i >> 6)); })
                .Build();
        switch (shape >> 5) {
            case 6:  // not a firmware file
                file.bytes[shape % 24] ^= 0x01;
                file.valid = false;
                break;
            case 7:  // too short to hold any block
                file.bytes.resize(24 + shape % 9);
                file.valid = false;
                break;
            default:
                break;
        }
        file.blockCount = file.valid ? static_cast<std::int32_t>((size - 32 + 63) / 64) : 0;
        return file;
    }

    std::uint8_t BlockByte(std::int32_t k, int i) const {
        const std::size_t at =
            32 + static_cast<std::size_t>(k - 1) * 64 + static_cast<std::size_t>(i);
        return at < bytes.size() ? bytes[at] : 0xFF;
    }
    // Where the device's product information reply holds this file's circuit type.
    int CircuitPosition() const { return initCommand == 0x00 ? 6 : initCommand == 0x20 ? 5 : 7; }
};

// A reply with three content bytes and `extra` more after them.
Bytes Reply(std::uint8_t command, std::uint8_t a, std::uint8_t b, std::uint8_t c,
            std::size_t extra) {
    Bytes contents = {a, b, c};
    for (std::size_t i = 0; i < extra; ++i) contents.push_back(static_cast<std::uint8_t>(i & 0x7F));
    return testing::Reply(command, contents);
}

enum Op : std::uint8_t {
    opGarbage,
    opAck,
    opLongAck,
    opProductInfo,
    opOtherCircuit,
    opBadChecksum,
    opTooShort,
    opForeign,
    opDuplicateAck,
    opSplitAck,
    opLongPiece,
    opTick,
    opTicks,
    opCancel,
    opFailNextSend,
    opCount
};

class FuzzHost final : public DownloadHost {
public:
    explicit FuzzHost(Script& script) : script_(script) {}

    DownloadProtocol protocol{*this};

    // One download of `file`; checks how it ended and what late input does.
    void Run(const FirmwareFile& file) {
        file_ = &file;
        lastBlock_ = 0;
        endDecided_ = false;
        endAsked_ = false;
        completed_ = false;
        portsTried_ = false;
        closings_ = 0;
        showings_ = 0;
        const std::uint8_t ports = script_.Byte();
        failInput_ = ports == 0xFE;
        failOutput_ = ports == 0xFF;
        failNextSend_ = (ports & 0x7F) == 0x7D;

        tamrisk::fuzz::MemoryFile disk(file.bytes.data(), file.bytes.size());
        bool refused = false;
        try {
            protocol.StartDownload(0, 0, disk.Path());
        } catch (const SetupFailure&) {
            refused = true;
        }
        FUZZ_CHECK(refused == (!file.valid || failInput_ || failOutput_));
        FUZZ_CHECK(!protocol.Open());
        FUZZ_CHECK(!inputOpen_ && !outputOpen_ && !timerRunning_);
        FUZZ_CHECK(closings_ == (portsTried_ ? 1 : 0));
        FUZZ_CHECK(showings_ <= 1);
        if (completed_) FUZZ_CHECK(progress_.Value() == file.blockCount + 3);

        // Notifications queued before the ports were closed.
        for (int n = script_.Byte() % 4; n > 0 && !script_.Empty(); --n) {
            if (script_.Byte() & 1) {
                protocol.TimerTimer();
            } else {
                RunOp(kMaxNesting);
            }
        }
        FUZZ_CHECK(!timerRunning_);
    }

    // --- DownloadHost -------------------------------------------------------
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(std::int32_t maximum) override {
        FUZZ_CHECK(maximum == file_->blockCount + 3);
        progress_.SetRange(maximum);
    }
    void SetProgress(std::int32_t value) override {
        FUZZ_CHECK(value >= 0 && value <= file_->blockCount + 3);
        FUZZ_CHECK(value == 0 || value > progress_.Value());
        progress_.Set(value);
    }
    std::int32_t Progress() const override { return progress_.Value(); }

    void ShowMessage(const std::string& text) override {
        if (text == kComplete) {
            FUZZ_CHECK(lastBlock_ == file_->blockCount);
            FUZZ_CHECK(progress_.Value() == file_->blockCount + 3);
            FUZZ_CHECK(!completed_);
            completed_ = true;
            endDecided_ = true;
        } else if (text == kMismatch) {
            FUZZ_CHECK(lastBlock_ == 0);
            FUZZ_CHECK(progress_.Value() == 0);
            endDecided_ = true;
        } else {
            FUZZ_CHECK(text == kSendFailed);
        }
        if (endDecided_) FUZZ_CHECK(!timerRunning_);
        RunNested();
    }

    PromptAnswer AskRetryOrCancel() override {
        FUZZ_CHECK(!timerRunning_);
        FUZZ_CHECK(!endDecided_);
        FUZZ_CHECK(inputOpen_ && outputOpen_);
        RunNested();
        return script_.Byte() & 1 ? PromptAnswer::Retry : PromptAnswer::Cancel;
    }

    void EndDownload() override {
        FUZZ_CHECK(!timerRunning_);
        endDecided_ = true;
        endAsked_ = true;
    }

    void ShowModal() override {
        FUZZ_CHECK(showings_ == 0);
        FUZZ_CHECK(inputOpen_ && outputOpen_);
        ++showings_;
        endAsked_ = false;  // an earlier request is forgotten by the showing
        while (!endAsked_) {
            if (script_.Empty()) {
                protocol.EndDownload();  // the user gives up
            } else {
                RunOp(0);
            }
        }
        protocol.RunClosingStep();
    }

    void TimerOn() override {
        FUZZ_CHECK(!endDecided_);
        FUZZ_CHECK(inputOpen_ && outputOpen_);
        timerRunning_ = true;
        ++timerSwitches_;
    }
    void TimerOff() override {
        timerRunning_ = false;
        ++timerSwitches_;
    }

    bool SendFrame(const std::uint8_t* frame, std::int32_t length) override {
        FUZZ_CHECK(inputOpen_ && outputOpen_);
        FUZZ_CHECK(!endDecided_);
        CheckFrame(frame, length);
        ++sends_;
        if (failNextSend_) {
            failNextSend_ = false;
            Trace("midiOutLongMsg: fuzzed failure");
            ShowMessage(std::string(kSendFailed));
            return false;
        }
        return true;
    }

    void OpenInputPort(std::int32_t) override {
        FUZZ_CHECK(!inputOpen_ && !outputOpen_);
        portsTried_ = true;
        if (failInput_) throw SetupFailure(texts::kCouldNotOpenInput);
        inputOpen_ = true;
    }
    void OpenOutputPort(std::int32_t) override {
        FUZZ_CHECK(inputOpen_ && !outputOpen_);
        if (failOutput_) throw SetupFailure(texts::kCouldNotOpenOutput);
        outputOpen_ = true;
    }
    void ClosePortsAndStopTimer() override {
        ++closings_;
        inputOpen_ = outputOpen_ = timerRunning_ = false;
    }

    void Trace(std::string_view) override {}
    void TraceHexDump(const std::uint8_t*, std::size_t) override {}

private:
    void CheckFrame(const std::uint8_t* frame, std::int32_t length) {
        FUZZ_CHECK(length == 10 || length == 138);
        FUZZ_CHECK(CheckReply(frame, static_cast<std::uint32_t>(length)) == rcValid);
        FUZZ_CHECK(frame[0] == 0xF0 && frame[1] == 0x00 && frame[2] == 0x2E && frame[3] == 0x51);
        FUZZ_CHECK(frame[length - 1] == 0xF7);
        for (std::int32_t i = 1; i < length - 1; ++i) FUZZ_CHECK(frame[i] < 0x80);
        const std::int32_t value = frame[5] << 14 | frame[6] << 7 | frame[7];
        if (length == 138) {
            FUZZ_CHECK(frame[4] == cmdBlock);
            FUZZ_CHECK(value >= 1 && value <= file_->blockCount);
            // A block goes out again, or the next one follows it.
            FUZZ_CHECK(value == lastBlock_ || value == lastBlock_ + 1);
            for (int i = 0; i < 64; ++i) {
                const std::uint8_t d = file_->BlockByte(value, i);
                FUZZ_CHECK(frame[8 + 2 * i] == d >> 4 && frame[9 + 2 * i] == (d & 0x0F));
            }
            lastBlock_ = value;
        } else {
            FUZZ_CHECK(lastBlock_ == 0);
            FUZZ_CHECK((frame[4] == cmdProductInfo && value == 0) ||
                       (frame[4] == file_->initCommand && value == file_->blockCount));
        }
    }

    // What a message box's own loop handles while it waits for the user.
    void RunNested() {
        if (depth_ >= kMaxNesting) return;
        ++depth_;
        for (int n = script_.Byte() % 6; n > 0 && !script_.Empty(); --n) RunOp(depth_);
        --depth_;
    }

    void Deliver(const Bytes& bytes) {
        const auto n = static_cast<std::uint32_t>(bytes.size());
        if (IsDeviceFrame(bytes.data(), n)) {
            protocol.ProcessReply(bytes.data(), n);
            return;
        }
        const std::size_t sends = sends_, switches = timerSwitches_;
        const std::int32_t ticks = protocol.TimeoutCount(), block = protocol.CurrentBlock();
        const DownloadState state = protocol.State();
        protocol.ProcessReply(bytes.data(), n);
        FUZZ_CHECK(sends_ == sends && timerSwitches_ == switches);
        FUZZ_CHECK(protocol.TimeoutCount() == ticks && protocol.CurrentBlock() == block &&
                   protocol.State() == state);
    }

    void RunOp(int depth) {
        const std::uint8_t op = script_.Byte() % opCount;
        switch (op) {
            case opGarbage:
                Deliver(script_.Take(1 + script_.Byte() % 138));
                break;
            case opAck:
                Deliver(Reply(rspAck, 0, 0, 0, 0));
                break;
            case opLongAck:
                Deliver(Reply(rspAck, script_.Byte() & 0x7F, 0, 0, script_.Byte() % 129));
                break;
            case opProductInfo:
            case opOtherCircuit: {
                std::uint8_t types[3] = {script_.Byte(), script_.Byte(), script_.Byte()};
                std::uint8_t& mine = types[file_->CircuitPosition() - 5];
                mine = op == opProductInfo
                           ? file_->circuitType
                           : static_cast<std::uint8_t>(file_->circuitType ^ (script_.Byte() | 1));
                Deliver(Reply(rspProductInfo, types[0], types[1], types[2], 0));
                break;
            }
            case opBadChecksum: {
                const std::uint8_t command = script_.Byte() & 1 ? rspAck : rspProductInfo;
                Bytes frame = Reply(command, 0, file_->circuitType, file_->circuitType, 0);
                frame[8] ^= static_cast<std::uint8_t>(script_.Byte() | 1);
                Deliver(frame);
                break;
            }
            case opTooShort: {
                Bytes frame = Reply(rspAck, 0, 0, 0, 0);
                frame.resize(1 + script_.Byte() % 9);
                Deliver(frame);
                break;
            }
            case opForeign: {
                // Another device's message with a correct checksum.
                std::uint8_t command = script_.Byte() & 0x7F;
                if (command == rspAck || command == rspProductInfo) command = 0x10;
                Bytes frame = Reply(command, script_.Byte() & 0x7F, 0, 0, script_.Byte() % 16);
                frame[1] = 0x7E;
                frame[frame.size() - 2] = static_cast<std::uint8_t>(
                    SysExChecksum(frame.data() + 1, static_cast<int>(frame.size()) - 3));
                Deliver(frame);
                break;
            }
            case opDuplicateAck:
                Deliver(Reply(rspAck, 0, 0, 0, 0));
                Deliver(Reply(rspAck, 0, 0, 0, 0));
                break;
            case opSplitAck: {
                // A reply that reaches the host in two buffers.
                const Bytes frame = Reply(rspAck, 0, 0, 0, script_.Byte() % 8);
                const std::size_t cut = 1 + script_.Byte() % (frame.size() - 1);
                Deliver(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut)));
                Deliver(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(cut), frame.end()));
                break;
            }
            case opLongPiece: {
                // The first buffer of a message longer than it: the device's
                // header and, by chance, a checksum that passes, but no end.
                Bytes piece = Reply(rspAck, 0, 0, 0, 1 + script_.Byte() % 128);
                piece.back() = script_.Byte() & 0x7F;
                piece[piece.size() - 2] = static_cast<std::uint8_t>(
                    SysExChecksum(piece.data() + 1, static_cast<int>(piece.size()) - 3));
                Deliver(piece);
                break;
            }
            case opTick:
                if (timerRunning_) protocol.TimerTimer();
                break;
            case opTicks:
                for (int n = 1 + script_.Byte() % 8; n > 0 && timerRunning_; --n)
                    protocol.TimerTimer();
                break;
            case opCancel:
                // The dialog's Cancel cannot be reached while a message box is
                // open; quitting the application can.
                if (depth == 0 || script_.Byte() & 1) protocol.EndDownload();
                break;
            case opFailNextSend:
                failNextSend_ = true;
                break;
            default:
                break;
        }
    }

    Script& script_;
    const FirmwareFile* file_ = nullptr;
    ClampedProgress progress_;
    bool inputOpen_ = false;
    bool outputOpen_ = false;
    bool timerRunning_ = false;
    bool endDecided_ = false;  // the protocol has decided, or asked for, the end
    bool endAsked_ = false;    // the showing was asked to end
    bool completed_ = false;
    bool portsTried_ = false;
    bool failInput_ = false;
    bool failOutput_ = false;
    bool failNextSend_ = false;
    std::int32_t lastBlock_ = 0;
    int closings_ = 0;
    std::size_t sends_ = 0;          // frames handed over
    std::size_t timerSwitches_ = 0;  // TimerOn and TimerOff calls
    int showings_ = 0;
    int depth_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScopedTraceSink quiet([](std::string_view) {});
    Script script(data, size);
    FuzzHost host(script);
    // Several downloads in a row: nothing of one may carry into the next.
    for (int downloads = 1 + script.Byte() % 3; downloads > 0; --downloads) {
        const FirmwareFile file = FirmwareFile::From(script);
        host.Run(file);
    }
    return 0;
}
