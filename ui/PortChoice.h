// One of the main window's port lists as it follows the service: the
// user's choice kept by name while its port is away and chosen again when
// it comes back, and every name readable whole however long.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;

namespace tamrisk {

class PortChoice : public QObject {
    Q_OBJECT
public:
    explicit PortChoice(QComboBox& list);

    // The first filling: `names`, the default chosen.
    void Fill(const std::vector<std::string>& names, std::int32_t defaultPosition);
    // Fills the list with `names` again, `before` being what it held. The
    // user's choice returns by name once its port is back, as long as the
    // user has not chosen anew; otherwise a chosen entry keeps its choice
    // by name wherever it now stands, and where it is gone (or nothing was
    // chosen) the default applies as at start. Text typed that names no
    // entry stays, and chooses the entry of that name once one comes.
    void Refill(const std::vector<std::string>& before, const std::vector<std::string>& names,
                std::int32_t defaultPosition);
    // The position of the entry the field names exactly, -1 when none:
    // typed text must not leave the entry chosen before in place.
    int ChosenPosition() const;

private:
    void SetItems(const std::vector<std::string>& names);
    void Choose(std::int32_t position);
    void ShowNameFromItsStart();

    QComboBox& list_;
    // The choice whose port went away, until it is back or the user
    // chooses anew.
    QString lost_;
    bool filling_ = false;  // the program, not the user, changes the choice
};

}  // namespace tamrisk
