// The protocol's turnaround: an acknowledgement in, the next block frame
// handed to the host's SendFrame, with the trace going to a null sink.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bench/common/sparse_firmware_file.h"
#include "engine/download_protocol.h"
#include "engine/firmware_image.h"
#include "engine/sysex_frame.h"

namespace {

using namespace tamrisk;

// Enough blocks that a run rarely reaches the end; when it does, a new
// download starts with the clock paused.
constexpr std::int32_t kBlocks = 1 << 20;

std::uint8_t* Reply(std::uint8_t (&frame)[kShortFrameLength], std::uint8_t command) {
    const std::uint8_t bytes[kShortFrameLength] = {0xF0, 0x00, 0x2E, 0x51, command,
                                                   0,    0,    0,    0,    0xF7};
    std::memcpy(frame, bytes, sizeof bytes);
    frame[8] = static_cast<std::uint8_t>(SysExChecksum(frame + 1, 7));
    return frame;
}

// A host that does nothing but count frames; its modal showing is the
// benchmark loop, fed with acknowledgements as a device would send them.
class NullHost final : public DownloadHost {
public:
    explicit NullHost(benchmark::State& state) : state_(state) {}

    void Run(const std::string& file) {
        while (!done_) {
            if (started_) state_.PauseTiming();
            ended_ = false;
            protocol_.StartDownload(0, 0, file);
        }
    }
    std::int64_t Frames() const { return frames_; }

    void SetStatusText(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
    void SetProgressRange(std::int32_t maximum) override { progress_.SetRange(maximum); }
    void SetProgress(std::int32_t value) override { progress_.Set(value); }
    std::int32_t Progress() const override { return progress_.Value(); }
    void ShowMessage(const std::string&) override {}
    PromptAnswer AskRetryOrCancel() override { return PromptAnswer::Cancel; }
    void EndDownload() override { ended_ = true; }
    void ShowModal() override {
        std::uint8_t productInfo[kShortFrameLength];
        std::uint8_t ack[kShortFrameLength];
        protocol_.ProcessReply(Reply(productInfo, rspProductInfo), kShortFrameLength);
        protocol_.ProcessReply(Reply(ack, rspAck), kShortFrameLength);  // block 1 goes out
        if (started_) state_.ResumeTiming();
        started_ = true;
        while (!ended_) {
            if (!state_.KeepRunning()) {
                done_ = true;
                protocol_.EndDownload();
                break;
            }
            protocol_.ProcessReply(ack, kShortFrameLength);
        }
    }
    void TimerOn() override {}
    void TimerOff() override {}
    bool SendFrame(const std::uint8_t* frame, std::int32_t length) override {
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(length);
        ++frames_;
        return true;
    }
    void OpenInputPort(std::int32_t) override {}
    void OpenOutputPort(std::int32_t) override {}
    void ClosePortsAndStopTimer() override {}

private:
    benchmark::State& state_;
    DownloadProtocol protocol_{*this};
    ClampedProgress progress_;
    std::int64_t frames_ = 0;
    bool ended_ = false;
    bool started_ = false;
    bool done_ = false;
};

void BM_Turnaround(benchmark::State& state) {
    static const bench::SparseFirmwareFile file(kBlocks);
    ScopedTraceSink quiet([](std::string_view line) { benchmark::DoNotOptimize(line.data()); });
    NullHost host(state);
    // One iteration is one block.
    host.Run(file.Path());
}
BENCHMARK(BM_Turnaround);

}  // namespace
