// The about box: the product's name and version over a picture.
#pragma once

#include <QDialog>

#include "ui/WindowPlacement.h"
#include "ui_AboutForm.h"

namespace tamrisk {

class TAboutDialog : public QDialog, private Ui::TAboutDialog {
    Q_OBJECT
public:
    explicit TAboutDialog(QWidget* parent = nullptr);
    void setVisible(bool visible) override;

private:
    void buttonOkClick();

    WindowPlacement placement_;
};

extern TAboutDialog* AboutDialog;

}  // namespace tamrisk
