// A GoogleTest name for a case described in words: letters and digits as
// they are, every other run of characters one underscore.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace tamrisk::testing {

inline std::string CaseName(std::string_view words) {
    std::string name;
    for (const char c : words) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

}  // namespace tamrisk::testing
