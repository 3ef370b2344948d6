#include "port_list.h"

#include <algorithm>

namespace tamrisk {

void PortList::Fill(const std::vector<std::string>& names, std::int32_t defaultPosition) {
    SetItems(names);
    Choose(defaultPosition);
}

void PortList::Refill(const std::vector<std::string>& before, const std::vector<std::string>& names,
                      std::int32_t defaultPosition) {
    const std::string text = Text();
    const PortChoiceLogic::Choice choice =
        logic_.Refill(text, ChosenPosition(), before, names, defaultPosition);
    SetItems(names);
    Choose(choice.position);
    if (choice.keepText) ::SetWindowTextA(combo_, text.c_str());
}

std::int32_t PortList::ChosenPosition() const {
    const auto current = static_cast<std::int32_t>(::SendMessageA(combo_, CB_GETCURSEL, 0, 0));
    return PortChoiceLogic::ChosenPosition(Text(), current, names_);
}

std::string PortList::Text() const {
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(combo_)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextA(combo_, text.data(), static_cast<int>(text.size()))));
    return text;
}

void PortList::SetItems(const std::vector<std::string>& names) {
    names_ = names;
    ::SendMessageA(combo_, CB_RESETCONTENT, 0, 0);
    HDC dc = ::GetDC(combo_);
    auto font = reinterpret_cast<HFONT>(::SendMessageA(combo_, WM_GETFONT, 0, 0));
    HGDIOBJ old = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    int widest = 0;
    for (const std::string& name : names) {
        ::SendMessageA(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        SIZE extent{};
        ::GetTextExtentPoint32A(dc, name.c_str(), static_cast<int>(name.size()), &extent);
        widest = std::max(widest, static_cast<int>(extent.cx));
    }
    if (old != nullptr) ::SelectObject(dc, old);
    ::ReleaseDC(combo_, dc);
    // A long name reads whole in the drop-down; never narrower than the field.
    const int extra = 2 * ::GetSystemMetrics(SM_CXEDGE) + ::GetSystemMetrics(SM_CXVSCROLL) + 8;
    ::SendMessageA(combo_, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + extra), 0);
}

void PortList::Choose(std::int32_t position) {
    ::SendMessageA(combo_, CB_SETCURSEL,
                   static_cast<WPARAM>(PortChoiceLogic::Clamp(position, names_)), 0);
}

}  // namespace tamrisk
