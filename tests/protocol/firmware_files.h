// Small firmware files written by the tests into a private temporary folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/firmware_builder.h"
#include "tests/support/temp_folder.h"

namespace tamrisk::testing {

class FirmwareFolder {
public:
    FirmwareFolder() {
        dir_ = MakeTempFolder("tamrisk-protocol-");
        if (dir_.empty()) std::abort();
    }
    ~FirmwareFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    FirmwareFolder(const FirmwareFolder&) = delete;
    FirmwareFolder& operator=(const FirmwareFolder&) = delete;

    // A video file of `size` bytes with this InitCommand and CircuitType.
    std::string Write(const std::string& name, std::size_t size, std::uint8_t initCommand,
                      std::uint8_t circuitType) {
        return WriteBytes(
            name, FirmwareBuilder(size).InitCommand(initCommand).CircuitType(circuitType).Build());
    }

    std::string WriteBytes(const std::string& name, const Bytes& content) {
        const std::string path = (dir_ / name).string();
        testing::WriteBytes(path, content);
        contents_[path] = content;
        return path;
    }

    // The 64 data bytes of block k of a file written here, 0xFF after its end.
    Bytes Block(const std::string& path, int k) const { return BlockOf(contents_.at(path), k); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
    std::map<std::string, Bytes> contents_;
};

}  // namespace tamrisk::testing
