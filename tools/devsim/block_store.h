// The blocks the device received, by block number, and the block count the
// initialize message announced.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamrisk::devsim {

inline constexpr std::size_t kBlockBytes = 64;

class BlockStore {
public:
    void Announce(std::uint8_t initCommand, std::uint32_t blockCount);
    // Stores 64 bytes as block `number` (1-based); false for block 0.
    bool Store(std::uint32_t number, const std::uint8_t* data);

    bool Announced() const { return announced_; }
    std::uint32_t AnnouncedBlocks() const { return announcedBlocks_; }
    std::uint8_t InitCommand() const { return initCommand_; }
    std::uint32_t DistinctBlocks() const { return distinct_; }
    std::uint32_t HighestBlock() const { return static_cast<std::uint32_t>(have_.size()); }
    std::uint32_t Repeats() const { return repeats_; }
    // Every announced block has arrived (an announcement of 0 never completes).
    bool Complete() const;

    // Blocks 1 .. max(announced, highest received), concatenated; a block
    // that never arrived reads as zeros.
    std::vector<std::uint8_t> ImageBytes() const;
    std::size_t ImageSize() const {
        return std::max(image_.size(), std::size_t{announcedBlocks_} * kBlockBytes);
    }
    // Writes ImageBytes() to `path`; false with errno set on failure.
    bool WriteImage(const std::string& path) const;

private:
    std::vector<std::uint8_t> image_;
    std::vector<bool> have_;
    std::uint32_t announcedBlocks_ = 0;
    std::uint32_t distinct_ = 0;
    std::uint32_t repeats_ = 0;
    std::uint8_t initCommand_ = 0;
    bool announced_ = false;
};

}  // namespace tamrisk::devsim
