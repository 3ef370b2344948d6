// The general failure type: carries one user text, shown unchanged, and
// the facts behind it for a program that shows more than the text.
#pragma once

#include <stdexcept>
#include <string>

namespace tamrisk {

class SetupFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    SetupFailure(const std::string& text, std::string reason)
        : std::runtime_error(text), reason_(std::move(reason)) {}

    // One line of facts (the system's error text, what a file holds); empty
    // when the text says it all. The window shows the text alone.
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

}  // namespace tamrisk
