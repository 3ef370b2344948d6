// A fresh folder of its own under the system's temporary directory, made
// without POSIX-only calls so the tests built for Windows use it too.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace tamrisk::testing {

// Returns an empty path when no folder could be made.
inline std::filesystem::path MakeTempFolder(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return {};
    // create_directory reports false for a name that is taken: try another.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder =
            base / (prefix + std::to_string(random() % 1000000000));
        if (std::filesystem::create_directory(folder, error)) return folder;
    }
    return {};
}

}  // namespace tamrisk::testing
