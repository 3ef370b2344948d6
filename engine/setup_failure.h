// The general failure type: carries one user text, shown unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace tamrisk {

class SetupFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tamrisk
