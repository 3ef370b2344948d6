#include "ui/DownloadForm.h"

#include <QCloseEvent>

#include "ui/MessageBoxes.h"
#include "ui/ProgramResources.h"
#include "ui_DownloadForm.h"

namespace tamrisk {

TDownloadDialog::TDownloadDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TDownloadDialog>()) {
    InitProgramResources();
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIcon());
    ui_->buttonCancel->setDefault(true);
    ui_->buttonCancel->setAutoDefault(true);
    connect(ui_->buttonCancel, &QPushButton::clicked, this, &TDownloadDialog::buttonCancelClick);
}

TDownloadDialog::~TDownloadDialog() = default;

void TDownloadDialog::SetStatusText(const std::string& text) {
    ui_->labelDownload->setText(QString::fromLocal8Bit(text));
    ui_->labelDownload->adjustSize();
}

void TDownloadDialog::SetProgressRange(std::int32_t maximum) {
    ui_->Gauge->SetRange(0, maximum);
}

void TDownloadDialog::SetProgress(std::int32_t value) {
    ui_->Gauge->SetProgress(value);
}

void TDownloadDialog::ShowMessage(const std::string& text) {
    ShowPlainMessage(QString::fromLocal8Bit(text));
}

PromptAnswer TDownloadDialog::AskRetryOrCancel() {
    return AskRetryOrCancelPrompt();
}

void TDownloadDialog::ClosePrompt() {
    CloseRetryOrCancelPrompts();
}

// Not QDialog::exec() but the runner's loop: an end asked for from inside a
// message box must leave the dialog up until control is back in that loop.
void TDownloadDialog::BeginShowing() {
    setWindowModality(Qt::ApplicationModal);
    placement_.Place(*this);
    show();
    raise();
    activateWindow();
    ui_->buttonCancel->setFocus();
}

void TDownloadDialog::EndShowing() {
    placement_.Remember(*this);
    hide();
}

void TDownloadDialog::buttonCancelClick() {
    CancelDownload();
}

void TDownloadDialog::reject() {
    CancelDownload();
}

void TDownloadDialog::closeEvent(QCloseEvent* event) {
    CancelDownload();
    // The user's close (title bar, Alt+F4) only ends the download: the window
    // hides itself once the closing step has run. A close from the program
    // itself (the application told to terminate closes every window) must
    // go through, or it would call the termination off; the closing step
    // then runs as the modal loop ends.
    if (event->spontaneous())
        event->ignore();
    else
        event->accept();
}

}  // namespace tamrisk
