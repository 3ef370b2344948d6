// Fixtures shared by the engine's tests: a captured trace and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/firmware_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/trace_capture.h"
#include "trace/debug_trace.h"

namespace tamrisk::testing {

// A fresh folder under the system's temporary directory, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        path_ = MakeTempFolder("tamrisk-");
        if (path_.empty()) ADD_FAILURE() << "no temporary folder could be made";
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string Path(const std::string& name) const { return (path_ / name).string(); }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string file = Path(name);
        WriteBytes(file, bytes);
        return file;
    }

private:
    std::filesystem::path path_;
};

// The engine tests' shorthand for the builder: a firmware file of `size`
// bytes whose payload `seed` shifts.
inline std::vector<std::uint8_t> MakeFirmware(std::size_t size,
                                              std::string_view identity = kFpgaIdentity,
                                              std::uint8_t initCommand = 0x20,
                                              std::uint8_t circuitType = 0x42,
                                              std::uint8_t seed = 0) {
    return FirmwareBuilder(size)
        .Identity(identity)
        .InitCommand(initCommand)
        .CircuitType(circuitType)
        .Pattern(7, 3u + seed)
        .Build();
}

}  // namespace tamrisk::testing
