// Small firmware files written by the tests into a private temporary folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/protocol/test_frames.h"
#include "tests/support/temp_folder.h"

namespace tamrisk::testing {

inline constexpr char kFpgaIdentity[] = "Vantor 4x2 FPGA EEPROM  ";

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

    // A file of `size` bytes: identity, InitCommand, CircuitType, six header
    // bytes, then a payload pattern that differs from block to block.
    std::string Write(const std::string& name, std::size_t size, std::uint8_t initCommand,
                      std::uint8_t circuitType) {
        Bytes content(size);
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 7 + 3);
        for (std::size_t i = 0; i < 24 && i < size; ++i)
            content[i] = static_cast<std::uint8_t>(kFpgaIdentity[i]);
        if (size > 24) content[24] = initCommand;
        if (size > 25) content[25] = circuitType;
        return WriteBytes(name, content);
    }

    std::string WriteBytes(const std::string& name, const Bytes& content) {
        const std::string path = (dir_ / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        contents_[path] = content;
        return path;
    }

    // The 64 data bytes of block k of a file written here, 0xFF after its end.
    Bytes Block(const std::string& path, int k) const {
        const Bytes& content = contents_.at(path);
        Bytes data(64, 0xFF);
        const std::size_t start = 32 + static_cast<std::size_t>(k - 1) * 64;
        for (std::size_t i = 0; i < 64 && start + i < content.size(); ++i)
            data[i] = content[start + i];
        return data;
    }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
    std::map<std::string, Bytes> contents_;
};

}  // namespace tamrisk::testing
