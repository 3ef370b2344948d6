// One of the main window's port lists in a combo box: what it chooses as
// the ports come and go is PortChoiceLogic's; the drop-down is as wide as
// its longest name, and a tooltip shows the name in the field whole.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "window_logic/port_choice_logic.h"

namespace tamrisk {

class PortList {
public:
    void Attach(HWND combo);
    HWND Combo() const { return combo_; }

    void Fill(const std::vector<std::string>& names, std::int32_t defaultPosition);
    void Refill(const std::vector<std::string>& before, const std::vector<std::string>& names,
                std::int32_t defaultPosition);
    // The position of the entry the field names exactly, -1 when none.
    std::int32_t ChosenPosition() const;
    // The combo box said the user chose or typed.
    void UserChose() { logic_.UserChose(); }

    // Shows the tooltip over the field and its button; the tooltip asks
    // `owner` for the text (TTN_GETDISPINFO, the tool's window in idFrom).
    void AddTooltip(HWND tooltip, HWND owner);
    // Whether `tool` is one of the windows that show this list's tooltip.
    bool Shows(HWND tool) const { return tool != nullptr && (tool == combo_ || tool == field_); }
    // The text in the field.
    std::string Text() const;
    // A chosen entry too long for the field shows its client's name, not
    // the end of its port's: all of it selected, the caret at its start.
    // Typed text stays as it is.
    void ShowNameFromItsStart();

private:
    void SetItems(const std::vector<std::string>& names);
    void Choose(std::int32_t position);

    HWND combo_ = nullptr;
    HWND field_ = nullptr;  // the combo box's edit control
    std::vector<std::string> names_;
    PortChoiceLogic logic_;
};

}  // namespace tamrisk
