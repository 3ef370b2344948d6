/*
 * The constructor writes just the header and lets ftruncate extend the file to its full length,
 * and the destructor unlinks the path stored at the end.
 */
#include "bench/common/sparse_firmware_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/firmware_image.h"

namespace tamrisk::bench {

SparseFirmwareFile::SparseFirmwareFile(std::int32_t blocks)
    : size_(kHeaderLength + std::int64_t{kBlockDataSize} * blocks) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tamrisk-bench-XXXXXX.vtf";
    // The 4 is the length of ".vtf", which mkstemps keeps while it replaces the six X's in place,
    // so pattern then holds the real name.
    const int fd = mkstemps(pattern.data(), 4);
    char header[kHeaderLength] = "Vantor 4x2 FPGA EEPROM  ";
    std::memset(header + kIdentityLength, 0, kHeaderLength - kIdentityLength);
    if (fd < 0 || write(fd, header, sizeof header) != static_cast<ssize_t>(sizeof header) ||
        ftruncate(fd, size_) != 0) {
        std::perror("tamrisk bench: cannot make a firmware file");
        std::exit(1);
    }
    close(fd);
    path_ = pattern;
}

SparseFirmwareFile::~SparseFirmwareFile() {
    unlink(path_.c_str());
}

}  // namespace tamrisk::bench
