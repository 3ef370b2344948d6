// tamrisk-bench-inprocess: whole downloads over the in-process loopback
// ports, driven by the download runner in a QCoreApplication.
//
//   tamrisk-bench-inprocess din BLOCKS   the simulated device paced like a
//                                        31250 baud cable; the rate against
//                                        the cable's limit
//   tamrisk-bench-inprocess memory [BLOCKS]
//                                        the largest file (or BLOCKS blocks)
//                                        as fast as it goes; peak resident
//                                        memory against the file size
//   tamrisk-bench-inprocess stack BLOCKS the whole program's cost of a block
//                                        (MIDI layer, event loop, timers,
//                                        thread hand-offs) with a device that
//                                        answers at once: wall, user and
//                                        system time and context switches
#include <sys/resource.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench/common/sparse_firmware_file.h"
#include "bench/inprocess/ack_device.h"
#include "binding/download_runner.h"
#include "binding/headless_view.h"
#include "engine/firmware_image.h"
#include "engine/setup_failure.h"
#include "midi/mm/backends/loopback/loopback_backend.h"
#include "midi/mm/midi_backend.h"
#include "tools/devsim/din_pacing.h"
#include "tools/devsim/loopback_device_model.h"
#include "trace/debug_trace.h"

namespace {

using namespace tamrisk;
using Clock = std::chrono::steady_clock;

// Bytes of one block's round trip on the cable: the frame out, the
// acknowledgement back.
constexpr int kWireBytesPerBlock = kFrameBufferSize + kShortFrameLength;

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

// Runs one download; false (with the reason on standard error) unless it completed.
bool Flash(const std::string& file, double& seconds) {
    HeadlessView view;
    DownloadRunner runner(view);
    const auto start = Clock::now();
    Ending ending = Ending::None;
    try {
        ending = runner.StartDownload(0, 0, file);
    } catch (const SetupFailure& failure) {
        std::fprintf(stderr, "tamrisk-bench-inprocess: %s\n", failure.what());
        return false;
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (ending != Ending::Complete) {
        std::fprintf(stderr, "tamrisk-bench-inprocess: the download did not complete (%s)\n",
                     view.messages.empty() ? "no message" : view.messages.front().c_str());
        return false;
    }
    return true;
}

int Din(std::int32_t blocks) {
    devsim::DeviceOptions options;
    options.din = true;
    auto device = std::make_shared<devsim::LoopbackDeviceModel>(options);
    mm::SetBackends({std::make_shared<mm::LoopbackBackend>(device)});
    const bench::SparseFirmwareFile file(blocks);
    double seconds = 0;
    if (!Flash(file.Path(), seconds)) return 1;
    std::uint32_t received = 0;
    device->Inspect([&](const devsim::DeviceModel& m) { received = m.Blocks().DistinctBlocks(); });
    if (received != static_cast<std::uint32_t>(blocks)) {
        std::fprintf(stderr, "tamrisk-bench-inprocess: the device got %u of %d blocks\n", received,
                     blocks);
        return 1;
    }
    const double wireRate = 1e6 / static_cast<double>(devsim::DinDuration(kWireBytesPerBlock));
    const double rate = blocks / seconds;
    std::printf("din blocks=%d seconds=%.3f rate=%.3f wire_rate=%.3f ratio=%.4f\n", blocks, seconds,
                rate, wireRate, rate / wireRate);
    return 0;
}

int Memory(std::int32_t blocks) {
    auto device = std::make_shared<bench::AckDevice>();
    mm::SetBackends({std::make_shared<mm::LoopbackBackend>(device)});
    const bench::SparseFirmwareFile file(blocks);
    const long before = StatusKiB("VmHWM");
    double seconds = 0;
    if (!Flash(file.Path(), seconds)) return 1;
    if (device->blocks.load() != static_cast<std::uint32_t>(blocks) ||
        device->lastBlock.load() != static_cast<std::uint32_t>(blocks)) {
        std::fprintf(stderr, "tamrisk-bench-inprocess: the device got %u of %d blocks\n",
                     device->blocks.load(), blocks);
        return 1;
    }
    const long peak = StatusKiB("VmHWM");
    const double fileMiB = static_cast<double>(file.Size()) / (1 << 20);
    const double peakMiB = peak / 1024.0;
    std::printf(
        "memory blocks=%d file_mib=%.2f seconds=%.3f rate=%.0f start_hwm_mib=%.2f "
        "peak_hwm_mib=%.2f over_file_mib=%.2f\n",
        blocks, fileMiB, seconds, blocks / seconds, before / 1024.0, peakMiB, peakMiB - fileMiB);
    return 0;
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

int Stack(std::int32_t blocks) {
    auto device = std::make_shared<bench::AckDevice>();
    mm::SetBackends({std::make_shared<mm::LoopbackBackend>(device)});
    const bench::SparseFirmwareFile file(blocks);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    double seconds = 0;
    if (!Flash(file.Path(), seconds)) return 1;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (device->blocks.load() != static_cast<std::uint32_t>(blocks)) {
        std::fprintf(stderr, "tamrisk-bench-inprocess: the device got %u of %d blocks\n",
                     device->blocks.load(), blocks);
        return 1;
    }
    const double n = blocks;
    std::printf(
        "stack blocks=%d per_block_us=%.2f user_us=%.2f system_us=%.2f "
        "switches_per_block=%.2f\n",
        blocks, seconds * 1e6 / n, (Seconds(after.ru_utime) - Seconds(before.ru_utime)) * 1e6 / n,
        (Seconds(after.ru_stime) - Seconds(before.ru_stime)) * 1e6 / n,
        static_cast<double>((after.ru_nvcsw - before.ru_nvcsw) +
                            (after.ru_nivcsw - before.ru_nivcsw)) /
            n);
    return 0;
}

int Usage() {
    std::fputs(
        "Usage: tamrisk-bench-inprocess din BLOCKS\n"
        "       tamrisk-bench-inprocess memory [BLOCKS]\n"
        "       tamrisk-bench-inprocess stack BLOCKS\n",
        stderr);
    return 2;
}

std::int32_t Blocks(const char* text) {
    const long n = std::strtol(text, nullptr, 10);
    return n >= 1 && n <= kMaxBlockCount ? static_cast<std::int32_t>(n) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The hex dumps of two million replies would be the whole cost.
    SetTraceSink([](std::string_view) {});
    if (argc == 3 && std::strcmp(argv[1], "din") == 0 && Blocks(argv[2]) > 0) {
        return Din(Blocks(argv[2]));
    }
    if (argc == 3 && std::strcmp(argv[1], "stack") == 0 && Blocks(argv[2]) > 0) {
        return Stack(Blocks(argv[2]));
    }
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "memory") == 0) {
        const std::int32_t blocks = argc == 3 ? Blocks(argv[2]) : kMaxBlockCount;
        return blocks > 0 ? Memory(blocks) : Usage();
    }
    return Usage();
}
