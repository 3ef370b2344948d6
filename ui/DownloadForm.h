// The download dialog: owns a download and shows its step and progress in a
// small modal window with a Cancel button.
#pragma once

#include <QDialog>

#include "binding/download_runner.h"
#include "ui/WindowPlacement.h"
#include "ui_DownloadForm.h"

namespace tamrisk {

class TDownloadDialog : public QDialog, public DownloadRunner, private Ui::TDownloadDialog {
    Q_OBJECT
public:
    explicit TDownloadDialog(QWidget* parent = nullptr);

    // DownloadHost: what the window provides.
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::int32_t maximum) override;
    void SetProgress(std::int32_t value) override;
    std::int32_t Progress() const override;
    void ShowMessage(const std::string& text) override;
    PromptAnswer AskRetryOrCancel() override;
    void ShowModal() override;

    // Esc, and (through the close event) the title bar's close button.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buttonCancelClick();

    WindowPlacement placement_;
};

extern TDownloadDialog* DownloadDialog;

}  // namespace tamrisk
