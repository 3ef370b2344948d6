// The hex dump of a received buffer, into a sink that drops the lines, so
// only the formatting and the sink call are measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "trace/debug_trace.h"

namespace {

using namespace tamrisk;

void BM_TraceHexDump(benchmark::State& state) {
    ScopedTraceSink quiet([](std::string_view line) { benchmark::DoNotOptimize(line.data()); });
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    for (auto _ : state) TraceHexDump(bytes.data(), bytes.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// A reply, and the longest buffer (a whole block frame).
BENCHMARK(BM_TraceHexDump)->Arg(10)->Arg(138);

}  // namespace
