// A firmware file for benchmarks: the header of a video firmware file
// (InitCommand 0, CircuitType 0) and `blocks` blocks of zeros, written
// sparse so that even the largest file takes no disk space. Removed again
// when the object goes.
#pragma once

#include <cstdint>
#include <string>

namespace tamrisk::bench {

class SparseFirmwareFile {
public:
    explicit SparseFirmwareFile(std::int32_t blocks);
    ~SparseFirmwareFile();
    SparseFirmwareFile(const SparseFirmwareFile&) = delete;
    SparseFirmwareFile& operator=(const SparseFirmwareFile&) = delete;

    const std::string& Path() const { return path_; }
    std::int64_t Size() const { return size_; }

private:
    std::string path_;
    std::int64_t size_ = 0;
};

}  // namespace tamrisk::bench
