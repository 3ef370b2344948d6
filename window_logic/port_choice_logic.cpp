/*
 * Matches a port list's field to its entries by name and picks the entry to show when the list is
 * refilled. Refill stores a vanished choice in lost_ and looks for it on later calls, until it is
 * found or UserChose clears it.
 */
#include "window_logic/port_choice_logic.h"

#include <algorithm>

#include "midi/ports/midi_port_list.h"

namespace tamrisk {

namespace {

std::int32_t Find(const std::vector<std::string>& names, const std::string& name) {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : static_cast<std::int32_t>(found - names.begin());
}

}  // namespace

std::int32_t PortChoiceLogic::Clamp(std::int32_t position, const std::vector<std::string>& names) {
    return position >= 0 && position < static_cast<std::int32_t>(names.size()) ? position : -1;
}

std::int32_t PortChoiceLogic::ChosenPosition(const std::string& text, std::int32_t current,
                                             const std::vector<std::string>& names) {
    // Tested first because names can repeat: with A, B, A and position 2 chosen, a plain search
    // would jump to 0.
    if (Clamp(current, names) >= 0 && names[current] == text) return current;
    return Find(names, text);
}

PortChoiceLogic::Choice PortChoiceLogic::Refill(const std::string& text, std::int32_t chosen,
                                                const std::vector<std::string>& before,
                                                const std::vector<std::string>& names,
                                                std::int32_t defaultPosition) {
    const std::int32_t back = lost_.empty() ? -1 : Find(names, lost_);
    const std::int32_t same = FindSamePort(before, chosen, names);
    if (back >= 0) {
        // Its port is back: the list had only stood in for it.
        lost_.clear();
        return {back, false};
    }
    if (same >= 0) return {same, false};
    if (chosen < 0 && !text.empty()) {
        const std::int32_t named = Find(names, text);
        return {named, named < 0};
    }
    // The first choice lost is the one to return, not a stand-in's.
    if (chosen >= 0 && lost_.empty()) lost_ = text;
    // Clamp turns a default outside the new list, such as 0 for an empty one, into -1.
    return {Clamp(defaultPosition, names), false};
}

}  // namespace tamrisk
