// The about box: the product's name and version over a picture.
#pragma once

#include <QDialog>
#include <memory>

#include "ui/WindowPlacement.h"

namespace Ui {
class TAboutDialog;
}

namespace tamrisk {

class TAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDialog(QWidget* parent = nullptr);
    ~TAboutDialog() override;
    void setVisible(bool visible) override;

private:
    void buttonOkClick();

    std::unique_ptr<Ui::TAboutDialog> ui_;
    WindowPlacement placement_;
};

}  // namespace tamrisk
