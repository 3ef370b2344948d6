#include "ui/PortChoice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <algorithm>

namespace tamrisk {

PortChoice::PortChoice(QComboBox& list) : QObject(&list), list_(list) {
    connect(&list_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // The field may be too narrow for the name it shows.
        list_.setToolTip(text);
        if (!filling_) logic_.UserChose();
    });
    // Choosing the entry already chosen changes no text, but is a choice.
    connect(&list_, &QComboBox::activated, this, [this](int) {
        logic_.UserChose();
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
    const PortChoiceLogic::Choice choice = logic_.Refill(
        text.toStdString(), ChosenPosition(), Shown(before), Shown(names), defaultPosition);
    filling_ = true;
    SetItems(names);
    Choose(choice.position);
    if (choice.keepText) list_.setEditText(text);
    filling_ = false;
    ShowNameFromItsStart();
}

int PortChoice::ChosenPosition() const {
    return PortChoiceLogic::ChosenPosition(list_.currentText().toStdString(), list_.currentIndex(),
                                           shown_);
}

std::vector<std::string> PortChoice::Shown(const std::vector<std::string>& names) {
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const std::string& name : names)
        shown.push_back(QString::fromLocal8Bit(name).toStdString());
    return shown;
}

void PortChoice::SetItems(const std::vector<std::string>& names) {
    list_.clear();
    shown_ = Shown(names);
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
    list_.setCurrentIndex(PortChoiceLogic::Clamp(position, shown_));
}

}  // namespace tamrisk
