// One port list as it follows the service: the user's choice kept by name
// while its port is away and chosen again when it comes back. Names are
// compared exactly as the list shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamrisk {

class PortChoiceLogic {
public:
    struct Choice {
        std::int32_t position;  // -1: no entry chosen
        // With no entry chosen: the typed text stays in the field.
        bool keepText;
    };

    // The entry `position` of `names`, or -1 where there is none.
    static std::int32_t Clamp(std::int32_t position, const std::vector<std::string>& names);
    // The position of the entry the field names exactly, -1 when none:
    // typed text must not leave the entry chosen before in place.
    static std::int32_t ChosenPosition(const std::string& text, std::int32_t current,
                                       const std::vector<std::string>& names);

    // The user chose an entry or typed: a choice lost before is given up.
    void UserChose() { lost_.clear(); }

    // The list takes `names` again, `before` being what it held, `text` and
    // `chosen` what its field showed. The user's choice returns by name
    // once its port is back, as long as the user has not chosen anew;
    // otherwise a chosen entry keeps its choice by name wherever it now
    // stands, and where it is gone (or nothing was chosen) the default
    // applies as at start. Text typed that names no entry stays, and
    // chooses the entry of that name once one comes.
    Choice Refill(const std::string& text, std::int32_t chosen,
                  const std::vector<std::string>& before, const std::vector<std::string>& names,
                  std::int32_t defaultPosition);

private:
    // The choice whose port went away, until it is back or the user
    // chooses anew.
    std::string lost_;
};

}  // namespace tamrisk
