// Building a block frame and checking a reply.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/sysex_frame.h"

namespace {

using namespace tamrisk;

void BM_BuildBlockFrame(benchmark::State& state) {
    FrameBuffer out{};
    std::uint8_t data[64];
    // The cast keeps the low eight bits, so i = 7 gives 259 and stores 3.
    for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(i * 37);
    std::uint32_t block = 1;
    for (auto _ : state) {
        // Makes the compiler assume the payload may have changed, so it can't work out the frame
        // ahead of the loop.
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(BuildFrame(out, cmdBlock, block, data, 64));
        benchmark::ClobberMemory();
        // The mask keeps the number within 21 bits: 0x1FFFFF is followed by 0.
        block = (block + 1) & 0x1FFFFF;
    }
}
BENCHMARK(BM_BuildBlockFrame);

void BM_CheckReply(benchmark::State& state) {
    // An acknowledgement as the device sends it.
    std::uint8_t reply[kShortFrameLength] = {0xF0, 0x00, 0x2E, 0x51, rspAck, 0, 0, 0, 0, 0xF7};
    // Sums indexes 1 to 7, leaving out 0xF0, this slot and 0xF7.
    reply[8] = static_cast<std::uint8_t>(SysExChecksum(reply + 1, 7));
    for (auto _ : state) {
        benchmark::DoNotOptimize(reply);
        benchmark::DoNotOptimize(CheckReply(reply, sizeof reply));
    }
}
BENCHMARK(BM_CheckReply);

}  // namespace
