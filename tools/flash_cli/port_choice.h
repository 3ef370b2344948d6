// Picks a port from a list by device number or by part of its name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamrisk::cli {

struct PortChoice {
    std::int32_t device = -1;
    std::string error;     // empty when a port was found
    bool missing = false;  // no port has that number or name (yet)
    bool Ok() const { return error.empty(); }
};

// `portArg` is a device number (digits only) that is in `devices`, or a part of
// one port's name, compared without regard to case. A name equal to `portArg`
// wins over names that merely contain it. `kind` is "input" or "output".
PortChoice ChoosePort(const std::string& portArg, const std::vector<std::string>& names,
                      const std::vector<std::int32_t>& devices, const std::string& kind);

}  // namespace tamrisk::cli
