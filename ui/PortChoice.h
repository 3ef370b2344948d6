// One of the main window's port lists drawn in a combo box: what it
// chooses as the ports come and go is PortChoiceLogic's; this shows every
// name readable whole however long.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "window_logic/port_choice_logic.h"

class QComboBox;

namespace tamrisk {

class PortChoice : public QObject {
    Q_OBJECT
public:
    explicit PortChoice(QComboBox& list);

    // The first filling: `names`, the default chosen.
    void Fill(const std::vector<std::string>& names, std::int32_t defaultPosition);
    // Fills the list with `names` again, `before` being what it held (see
    // PortChoiceLogic::Refill).
    void Refill(const std::vector<std::string>& before, const std::vector<std::string>& names,
                std::int32_t defaultPosition);
    // The position of the entry the field names exactly, -1 when none.
    int ChosenPosition() const;

private:
    void SetItems(const std::vector<std::string>& names);
    void Choose(std::int32_t position);
    void ShowNameFromItsStart();
    // The names as the list shows them, in UTF-8: what the choice compares.
    static std::vector<std::string> Shown(const std::vector<std::string>& names);

    QComboBox& list_;
    std::vector<std::string> shown_;
    PortChoiceLogic logic_;
    bool filling_ = false;  // the program, not the user, changes the choice
};

}  // namespace tamrisk
