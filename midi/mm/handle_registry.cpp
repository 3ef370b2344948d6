#include "midi/mm/handle_registry.h"

#include <atomic>

namespace tamrisk::mm::detail {

std::uintptr_t NextHandleValue() {
    // Shared by inputs and outputs, so neither kind of handle passes as the other.
    static std::atomic<std::uintptr_t> next{0x1000};
    return next.fetch_add(0x10);
}

}  // namespace tamrisk::mm::detail
