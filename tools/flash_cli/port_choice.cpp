/*
 * Resolves what the user typed to one device number, or to an error text that in each case lists
 * ports to choose from. A short argument of digits alone is looked up among the device numbers and
 * never tried as a name; other text is compared with the names, for equality and for containment
 * in the same pass. Names and devices are parallel lists, tied together by index.
 */
#include "tools/flash_cli/port_choice.h"

#include <algorithm>
#include <cctype>

namespace tamrisk::cli {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 0x7F have where char is signed.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Describe(const std::vector<std::size_t>& which, const std::vector<std::string>& names,
                     const std::vector<std::int32_t>& devices) {
    std::string text;
    for (std::size_t i : which) {
        if (!text.empty()) text += ", ";
        text += std::to_string(devices[i]) + " \"" + names[i] + "\"";
    }
    return text.empty() ? "none" : text;
}

}  // namespace

PortChoice ChoosePort(const std::string& portArg, const std::vector<std::string>& names,
                      const std::vector<std::int32_t>& devices, const std::string& kind) {
    std::vector<std::size_t> all;
    // Stops at the shorter list, so every index kept here is valid in both.
    for (std::size_t i = 0; i < names.size() && i < devices.size(); ++i) all.push_back(i);

    // Nine digits at most keep std::stoi in range (999999999 fits 32 bits); a longer run of digits
    // is matched as a name.
    const bool number = !portArg.empty() && portArg.size() <= 9 &&
                        std::all_of(portArg.begin(), portArg.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
    if (number) {
        const std::int32_t wanted = std::stoi(portArg);
        for (std::size_t i : all) {
            if (devices[i] == wanted) return {wanted, {}};
        }
        return {-1,
                "no " + kind + " port has the device number " + portArg + "; the " + kind +
                    " ports are: " + Describe(all, names, devices),
                true};
    }
    if (portArg.empty()) {
        return {-1, "an empty " + kind + " port name; the " + kind +
                        " ports are: " + Describe(all, names, devices)};
    }
    const std::string needle = Lower(portArg);
    std::vector<std::size_t> equal, containing;
    for (std::size_t i : all) {
        const std::string name = Lower(names[i]);
        if (name == needle) equal.push_back(i);
        if (name.find(needle) != std::string::npos) containing.push_back(i);
    }
    // With ports "Synth" and "Synth 2", "synth" is contained in both but equals one, which wins.
    // Two equal names fall back to the containing list, which holds them too, and end as
    // ambiguous.
    const std::vector<std::size_t>& found = equal.size() == 1 ? equal : containing;
    if (found.size() == 1) return {devices[found[0]], {}};
    if (found.empty()) {
        return {-1,
                "no " + kind + " port matches \"" + portArg + "\"; the " + kind +
                    " ports are: " + Describe(all, names, devices),
                true};
    }
    return {-1, "\"" + portArg + "\" matches more than one " + kind +
                    " port: " + Describe(found, names, devices) +
                    "; give more of the name or "
                    "the device number"};
}

}  // namespace tamrisk::cli
