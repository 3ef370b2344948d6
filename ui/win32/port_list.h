// One of the main window's port lists in a combo box: what it chooses as
// the ports come and go is PortChoiceLogic's; the drop-down is as wide as
// its longest name.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "window_logic/port_choice_logic.h"

namespace tamrisk {

class PortList {
public:
    void Attach(HWND combo) { combo_ = combo; }
    HWND Combo() const { return combo_; }

    void Fill(const std::vector<std::string>& names, std::int32_t defaultPosition);
    void Refill(const std::vector<std::string>& before, const std::vector<std::string>& names,
                std::int32_t defaultPosition);
    // The position of the entry the field names exactly, -1 when none.
    std::int32_t ChosenPosition() const;
    // The combo box said the user chose or typed.
    void UserChose() { logic_.UserChose(); }

private:
    std::string Text() const;
    void SetItems(const std::vector<std::string>& names);
    void Choose(std::int32_t position);

    HWND combo_ = nullptr;
    std::vector<std::string> names_;
    PortChoiceLogic logic_;
};

}  // namespace tamrisk
