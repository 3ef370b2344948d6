#include "ui/AboutForm.h"

#include <QPixmap>

#include "ui/JpegPicture.h"
#include "ui/ProgramResources.h"
#include "ui_AboutForm.h"

namespace tamrisk {

TAboutDialog::TAboutDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TAboutDialog>()) {
    InitProgramResources();
    ui_->setupUi(this);
    // A title bar without any button: the box closes by "Ok" alone.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowIcon(ProgramIcon());
    ui_->Image1->setPixmap(QPixmap::fromImage(LoadJpegResource(kAboutPicture)));
    // The labels size themselves to their text, keeping their top-left corner.
    for (QLabel* label : {ui_->Label1, ui_->Label2, ui_->Label3}) label->adjustSize();
    ui_->buttonOk->setAutoDefault(true);
    connect(ui_->buttonOk, &QPushButton::clicked, this, &TAboutDialog::buttonOkClick);
}

TAboutDialog::~TAboutDialog() = default;

void TAboutDialog::setVisible(bool visible) {
    if (visible == isVisible()) return QDialog::setVisible(visible);
    if (visible)
        placement_.Place(*this);
    else
        placement_.Remember(*this);
    QDialog::setVisible(visible);
}

void TAboutDialog::buttonOkClick() {
    close();
}

}  // namespace tamrisk
