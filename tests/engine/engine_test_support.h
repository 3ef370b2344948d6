// Fixtures shared by the engine's tests: a captured trace and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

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
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path path_;
};

inline const std::string kFpgaIdentity = "Vantor 4x2 FPGA EEPROM  ";
inline const std::string kMainCpuIdentity = "Vantor 4x2 MAIN CPU     ";
inline const std::string kDataIdentity = "Vantor 4x2 DATA EEPROM  ";

// A firmware file of `size` bytes: identity, InitCommand, CircuitType, a
// header remainder and payload bytes that differ from their neighbours.
inline std::vector<std::uint8_t> MakeFirmware(std::size_t size,
                                              const std::string& identity = kFpgaIdentity,
                                              std::uint8_t initCommand = 0x20,
                                              std::uint8_t circuitType = 0x42,
                                              std::uint8_t seed = 0) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3 + seed);
    }
    for (std::size_t i = 0; i < identity.size() && i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(identity[i]);
    }
    if (size > 24) bytes[24] = initCommand;
    if (size > 25) bytes[25] = circuitType;
    return bytes;
}

}  // namespace tamrisk::testing
