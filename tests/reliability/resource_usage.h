// What a process holds, read from /proc/self: open file descriptors,
// threads and resident memory. Taken between downloads to show that a run
// of them leaves nothing behind.
#pragma once

#include <cstdint>
#include <ostream>

namespace tamrisk::reliability {

struct ResourceUsage {
    int fileDescriptors = 0;
    int threads = 0;
    std::int64_t residentKiB = 0;

    static ResourceUsage Now();
};

std::ostream& operator<<(std::ostream& out, const ResourceUsage& usage);

// AddressSanitizer keeps freed memory in quarantine, so resident memory
// grows under it whatever the program does; its leak check covers that case.
constexpr bool kMemoryIsMeaningful =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

}  // namespace tamrisk::reliability
