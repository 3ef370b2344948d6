// Loads arbitrary bytes as a firmware file. Whatever they hold, the load
// either refuses them with one trace line and a SetupFailure, leaving an
// image nothing can be sent from, or accepts them with every block inside
// the file and a short last block filled up with 0xFF.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/firmware_image.h"
#include "engine/setup_failure.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/firmware_builder.h"
#include "trace/debug_trace.h"

namespace {

using namespace tamrisk;

bool HasIdentity(const std::uint8_t* data, std::size_t size) {
    if (size < 24) return false;
    const std::string_view head(reinterpret_cast<const char*>(data), 24);
    for (std::string_view identity : testing::kIdentities) {
        if (head == identity) return true;
    }
    return false;
}

// A valid image is loaded first, so that every input also replaces one.
const std::vector<std::uint8_t>& PreviousFile() {
    static const std::vector<std::uint8_t> file = testing::FirmwareBuilder::WithBlocks(4, 5)
                                                      .Identity(testing::kMainCpuIdentity)
                                                      .InitCommand(0x20)
                                                      .CircuitType(0x07)
                                                      .Fill(0xA5)
                                                      .Build();
    return file;
}

void CheckAccepted(const FirmwareImage& image, const std::uint8_t* data, std::size_t size) {
    FUZZ_CHECK(HasIdentity(data, size));
    FUZZ_CHECK(size > 32);
    FUZZ_CHECK(image.CheckIdentity());
    FUZZ_CHECK(static_cast<std::size_t>(image.FileSize()) == size);
    FUZZ_CHECK(std::memcmp(image.FileData(), data, size) == 0);
    FUZZ_CHECK(image.InitCommand() == data[24]);
    FUZZ_CHECK(image.CircuitType() == data[25]);
    // A command byte of 0x80 or more would break the initialize frame.
    FUZZ_CHECK(data[24] < 0x80);

    const std::int32_t blocks = image.BlockCount();
    FUZZ_CHECK(blocks >= 1);
    FUZZ_CHECK(blocks == static_cast<std::int32_t>((size - 32 + 63) / 64));

    std::uint8_t out[64];
    for (std::int32_t k = 1; k <= blocks; ++k) {
        std::memset(out, 0x5C, sizeof out);
        FUZZ_CHECK(image.BlockData(k, out));
        const std::size_t offset = 32 + static_cast<std::size_t>(k - 1) * 64;
        const std::size_t n = std::min<std::size_t>(64, size - offset);
        FUZZ_CHECK(offset < size);
        FUZZ_CHECK(std::memcmp(out, data + offset, n) == 0);
        for (std::size_t i = n; i < 64; ++i) FUZZ_CHECK(out[i] == 0xFF);
    }
    for (std::int32_t k : {std::int32_t{0}, std::int32_t{-1}, blocks + 1, INT32_MIN, INT32_MAX}) {
        std::memset(out, 0x5C, sizeof out);
        FUZZ_CHECK(!image.BlockData(k, out));
        FUZZ_CHECK(out[0] == 0x5C && out[63] == 0x5C);
    }
}

void CheckRefused(const FirmwareImage& image, const SetupFailure& failure, const std::string& path,
                  const std::vector<std::string>& traces) {
    FUZZ_CHECK(traces.size() == 1);
    FUZZ_CHECK(std::string_view(failure.what()).find(path) != std::string_view::npos);
    // Nothing of the refused file nor of the image before it can be sent.
    FUZZ_CHECK(image.BlockCount() == 0);
    std::uint8_t out[64];
    FUZZ_CHECK(!image.BlockData(1, out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> traces;
    ScopedTraceSink sink([&](std::string_view line) { traces.emplace_back(line); });

    FirmwareImage image;
    const auto& previous = PreviousFile();
    tamrisk::fuzz::MemoryFile previousFile(previous.data(), previous.size());
    image.LoadFile(previousFile.Path());
    FUZZ_CHECK(image.BlockCount() == 4);
    traces.clear();

    tamrisk::fuzz::MemoryFile file(data, size);
    try {
        image.LoadFile(file.Path());
    } catch (const SetupFailure& failure) {
        FUZZ_CHECK(!HasIdentity(data, size) || size <= 32 || data[24] >= 0x80);
        CheckRefused(image, failure, file.Path(), traces);
        return 0;
    }
    // Any other exception escapes and is reported as a crash.
    FUZZ_CHECK(traces.empty());
    CheckAccepted(image, data, size);
    return 0;
}
