/*
 * Collects a download block by block into one image. Announce clears everything and sets the
 * expected count; Store then takes blocks in any order, even past that count, and the image grows
 * to fit.
 */
#include "tools/devsim/block_store.h"

#include <cstdio>
#include <cstring>

namespace tamrisk::devsim {

void BlockStore::Announce(std::uint8_t initCommand, std::uint32_t blockCount) {
    // A new download starts from nothing; a repeated initialize arrives
    // before any block, so it loses nothing.
    *this = BlockStore{};
    announced_ = true;
    initCommand_ = initCommand;
    announcedBlocks_ = blockCount;
}

bool BlockStore::Store(std::uint32_t number, const std::uint8_t* data) {
    if (number == 0) return false;
    if (number > have_.size()) {
        // Both vectors grow together, so have_.size() is also the highest block number. Block 5
        // arriving first gives 5 flags and 320 image bytes.
        have_.resize(number, false);
        image_.resize(std::size_t{number} * kBlockBytes, 0x00);
    }
    std::memcpy(image_.data() + std::size_t{number - 1} * kBlockBytes, data, kBlockBytes);
    // A repeat has already overwritten the earlier data; only the counting differs.
    if (have_[number - 1]) {
        ++repeats_;
    } else {
        have_[number - 1] = true;
        ++distinct_;
    }
    return true;
}

bool BlockStore::Complete() const {
    // The size test also keeps the loop below inside have_.
    if (!announced_ || announcedBlocks_ == 0 || have_.size() < announcedBlocks_) return false;
    for (std::uint32_t i = 0; i < announcedBlocks_; ++i) {
        if (!have_[i]) return false;
    }
    return true;
}

std::vector<std::uint8_t> BlockStore::ImageBytes() const {
    std::vector<std::uint8_t> bytes = image_;
    if (bytes.size() < std::size_t{announcedBlocks_} * kBlockBytes) {
        bytes.resize(std::size_t{announcedBlocks_} * kBlockBytes, 0x00);
    }
    return bytes;
}

bool BlockStore::WriteImage(const std::string& path) const {
    const std::vector<std::uint8_t> bytes = ImageBytes();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // An empty image has no data pointer to hand to fwrite.
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed after a failed write too, and its result
    // covers data still buffered.
    return std::fclose(f) == 0 && written;
}

}  // namespace tamrisk::devsim
