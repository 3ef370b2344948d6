/*
 * Finds events by parsing the whole output file anew on each look, so a line caught half written
 * is simply read again next time.
 */
#include "tests/e2e/json_events.h"

#include <thread>

#include "tests/e2e/e2e_support.h"

namespace tamrisk::e2e {

nlohmann::json LastEvent(const std::filesystem::path& path, const std::string& event) {
    nlohmann::json found;
    for (const std::string& line : ReadLines(path)) {
        // With exceptions off, a line that is no JSON gives a discarded value, which is_object()
        // then turns away.
        nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        if (parsed.is_object() && parsed.value("event", "") == event) found = std::move(parsed);
    }
    return found;
}

bool WaitForEvent(const std::filesystem::path& path, const std::string& event,
                  std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (LastEvent(path, event).is_null()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace tamrisk::e2e
