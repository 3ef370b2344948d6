/*
 * Fills a ResourceUsage from /proc/self: descriptors and threads by counting folder entries,
 * resident memory by parsing the status text. The three are read one after another, not as one
 * snapshot.
 */
#include "tests/reliability/resource_usage.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tamrisk::reliability {
namespace {

int CountEntries(const char* folder) {
    int count = 0;
    // The iterator leaves out . and .., and throws when the folder cannot be opened.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

std::int64_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::int64_t kib = 0;
            status >> kib;
            return kib;
        }
        // Skips the rest of the line, so the next word read is again a key; VmRSS: 5120 kB gives
        // 5120.
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

}  // namespace

ResourceUsage ResourceUsage::Now() {
    ResourceUsage usage;
    // The iterator's own descriptor is counted too, the same each time.
    usage.fileDescriptors = CountEntries("/proc/self/fd");
    usage.threads = CountEntries("/proc/self/task");
    usage.residentKiB = ResidentKiB();
    return usage;
}

std::ostream& operator<<(std::ostream& out, const ResourceUsage& usage) {
    return out << usage.fileDescriptors << " descriptors, " << usage.threads << " threads, "
               << usage.residentKiB << " KiB resident";
}

}  // namespace tamrisk::reliability
