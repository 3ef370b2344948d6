// The programs' facts as data: the JSON lines of tamrisk-devsim --json and
// tamrisk-flash-cli --json, read from the files their output went to.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace tamrisk::e2e {

// The last line of `path` that is a JSON object with this "event"; null
// when there is none (lines that are no JSON are passed over).
nlohmann::json LastEvent(const std::filesystem::path& path, const std::string& event);
// Waits until `path` holds such a line (a device's "ready") or time is up.
bool WaitForEvent(const std::filesystem::path& path, const std::string& event,
                  std::chrono::milliseconds timeout);

}  // namespace tamrisk::e2e
