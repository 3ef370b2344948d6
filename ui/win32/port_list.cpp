/*
 * Keeps a combo box, the names behind its entries and the choice logic in step. Fill and Refill
 * both replace the entries, select one and then scroll the field to the start of the name; Refill
 * also carries over what the field held. Attach must come first, since the other steps send to the
 * combo box.
 */
#include "port_list.h"

#include <commctrl.h>

#include <algorithm>

namespace tamrisk {

void PortList::Attach(HWND combo) {
    combo_ = combo;
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    // If this fails field_ stays null: the tooltip then covers only the combo box, and
    // ShowNameFromItsStart does nothing.
    if (::GetComboBoxInfo(combo_, &parts)) field_ = parts.hwndItem;
}

void PortList::Fill(const std::vector<std::string>& names, std::int32_t defaultPosition) {
    SetItems(names);
    Choose(defaultPosition);
    ShowNameFromItsStart();
}

void PortList::Refill(const std::vector<std::string>& before, const std::vector<std::string>& names,
                      std::int32_t defaultPosition) {
    // The text and the position are read before SetItems, which empties the box and replaces
    // names_.
    const std::string text = Text();
    const PortChoiceLogic::Choice choice =
        logic_.Refill(text, ChosenPosition(), before, names, defaultPosition);
    SetItems(names);
    Choose(choice.position);
    // After Choose, because selecting an entry, or none, overwrites the field's text.
    if (choice.keepText) ::SetWindowTextA(combo_, text.c_str());
    ShowNameFromItsStart();
}

void PortList::AddTooltip(
    HWND tooltip,
    HWND owner) {  // The pointer over the field is the edit control's, over the button the
    // combo box's own.
    for (HWND tool : {combo_, field_}) {
        if (tool == nullptr) continue;
        TOOLINFOA info{};
        info.cbSize = sizeof info;
        // The tool is a window of its own, and the tooltip watches its mouse messages by itself.
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = owner;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        info.lpszText = LPSTR_TEXTCALLBACKA;
        ::SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
    }
}

std::int32_t PortList::ChosenPosition() const {
    // -1 when no entry is selected, as after typing, so the text goes along to be matched against
    // the names.
    const auto current = static_cast<std::int32_t>(::SendMessageA(combo_, CB_GETCURSEL, 0, 0));
    return PortChoiceLogic::ChosenPosition(Text(), current, names_);
}

void PortList::ShowNameFromItsStart() {
    if (field_ == nullptr || ::SendMessageA(combo_, CB_GETCURSEL, 0, 0) < 0) return;
    // The caret goes where the selection's second end is; a field without
    // the focus shows no selection.
    const WPARAM anchor =
        ::GetFocus() == field_ ? static_cast<WPARAM>(::GetWindowTextLengthA(field_)) : 0;
    ::SendMessageA(field_, EM_SETSEL, anchor, 0);
}

std::string PortList::Text() const {
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(combo_)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextA(combo_, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Positions count in names_ and in the combo box alike, so the entries must stay in the order they
// are added; a sorting combo box would break this.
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
        // The widest name decides the drop-down's width: with 2-pixel edges and a 17-pixel scroll
        // bar, 200 pixels of text give 200 + 4 + 17 + 8 = 229.
        widest = std::max(widest, static_cast<int>(extent.cx));
    }
    if (old != nullptr) ::SelectObject(dc, old);
    ::ReleaseDC(combo_, dc);
    // A long name reads whole in the drop-down; never narrower than the field.
    const int extra = 2 * ::GetSystemMetrics(SM_CXEDGE) + ::GetSystemMetrics(SM_CXVSCROLL) + 8;
    ::SendMessageA(combo_, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + extra), 0);
}

// Clamps against names_, so SetItems must have stored the new names before.
void PortList::Choose(std::int32_t position) {
    ::SendMessageA(combo_, CB_SETCURSEL,
                   static_cast<WPARAM>(PortChoiceLogic::Clamp(position, names_)), 0);
}

}  // namespace tamrisk
