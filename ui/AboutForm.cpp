#include "ui/AboutForm.h"

#include <QPixmap>

#include "ui/JpegPicture.h"
#include "ui/ProgramResources.h"

namespace tamrisk {

TAboutDialog* AboutDialog = nullptr;

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent) {
    InitProgramResources();
    setupUi(this);
    // A title bar without any button: the box closes by "Ok" alone.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowIcon(ProgramIcon());
    Image1->setPixmap(QPixmap::fromImage(LoadJpegResource(kAboutPicture)));
    // The labels size themselves to their text, keeping their top-left corner.
    for (QLabel* label : {Label1, Label2, Label3}) label->adjustSize();
    buttonOk->setAutoDefault(true);
    connect(buttonOk, &QPushButton::clicked, this, &TAboutDialog::buttonOkClick);
}

void TAboutDialog::setVisible(bool visible) {
    if (visible == isVisible()) return QDialog::setVisible(visible);
    if (visible)
        placement_.Place(*this);
    else
        placement_.Remember(*this);
    QDialog::setVisible(visible);
}

void TAboutDialog::buttonOkClick() { close(); }

}  // namespace tamrisk
