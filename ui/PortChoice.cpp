#include "ui/PortChoice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <algorithm>

#include "midi/ports/midi_port_list.h"

namespace tamrisk {

namespace {

constexpr Qt::MatchFlags kExactName = Qt::MatchExactly | Qt::MatchCaseSensitive;

}  // namespace

PortChoice::PortChoice(QComboBox& list) : QObject(&list), list_(list) {
    connect(&list_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // The field may be too narrow for the name it shows.
        list_.setToolTip(text);
        if (!filling_) lost_.clear();
    });
    // Choosing the entry already chosen changes no text, but is a choice.
    connect(&list_, &QComboBox::activated, this, [this](int) {
        lost_.clear();
        ShowNameFromItsStart();
    });
}

void PortChoice::Fill(const std::vector<std::string>& names, std::int32_t defaultPosition) {
    filling_ = true;
    SetItems(names);
    Choose(defaultPosition);
    filling_ = false;
    ShowNameFromItsStart();
}

void PortChoice::Refill(const std::vector<std::string>& before,
                        const std::vector<std::string>& names, std::int32_t defaultPosition) {
    const QString text = list_.currentText();
    const int chosen = ChosenPosition();
    filling_ = true;
    SetItems(names);
    const int back = lost_.isEmpty() ? -1 : list_.findText(lost_, kExactName);
    const std::int32_t same = FindSamePort(before, chosen, names);
    if (back >= 0) {
        // Its port is back: the list had only stood in for it.
        Choose(back);
        lost_.clear();
    } else if (same >= 0) {
        Choose(same);
    } else if (chosen < 0 && !text.isEmpty()) {
        Choose(list_.findText(text, kExactName));
        if (list_.currentIndex() < 0) list_.setEditText(text);
    } else {
        // The first choice lost is the one to return, not a stand-in's.
        if (chosen >= 0 && lost_.isEmpty()) lost_ = text;
        Choose(defaultPosition);
    }
    filling_ = false;
    ShowNameFromItsStart();
}

int PortChoice::ChosenPosition() const {
    const QString text = list_.currentText();
    const int current = list_.currentIndex();
    if (current >= 0 && list_.itemText(current) == text) return current;
    return list_.findText(text, kExactName);
}

void PortChoice::SetItems(const std::vector<std::string>& names) {
    list_.clear();
    int widest = 0;
    const QFontMetrics metrics(list_.view()->font());
    for (const std::string& name : names) {
        const QString text = QString::fromLocal8Bit(name);
        list_.addItem(text);
        list_.setItemData(list_.count() - 1, text, Qt::ToolTipRole);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // The drop-down as wide as its longest entry (never narrower than the
    // field): the entry's margins, the frame and room for a scroll bar.
    const QStyle* style = list_.view()->style();
    const int extra = 2 * list_.view()->frameWidth() + 16 +
                      style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_.view());
    list_.view()->setMinimumWidth(widest + extra);
}

void PortChoice::ShowNameFromItsStart() {
    // A name too long for the field shows its client's name, not the end of
    // its port's; typing leaves the cursor where it is.
    if (list_.lineEdit() != nullptr && list_.currentIndex() >= 0)
        list_.lineEdit()->setCursorPosition(0);
}

void PortChoice::Choose(std::int32_t position) {
    list_.setCurrentIndex(position >= 0 && position < list_.count() ? position : -1);
}

}  // namespace tamrisk
