// The download dialog: owns a download and shows its step and progress in a
// small modal window with a Cancel button.
#pragma once

#include <QDialog>
#include <memory>

#include "binding/download_runner.h"
#include "ui/WindowPlacement.h"

namespace Ui {
class TDownloadDialog;
}

namespace tamrisk {

class TDownloadDialog : public QDialog, public DownloadView {
    Q_OBJECT
public:
    explicit TDownloadDialog(QWidget* parent = nullptr);
    ~TDownloadDialog() override;

    // Runs one download to its end, the dialog shown while it runs; throws
    // SetupFailure before anything is shown.
    Ending StartDownload(std::int32_t inPort, std::int32_t outPort, const std::string& fileName) {
        return runner_.StartDownload(inPort, outPort, fileName);
    }
    void CancelDownload() { runner_.CancelDownload(); }
    DownloadRunner& Runner() { return runner_; }
    const DownloadRunner& Runner() const { return runner_; }

    // Esc, and (through the close event) the title bar's close button.
    void reject() override;

    // DownloadView: the window's part of a download.
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::int32_t maximum) override;
    void SetProgress(std::int32_t value) override;
    void ShowMessage(const std::string& text) override;
    PromptAnswer AskRetryOrCancel() override;
    void ClosePrompt() override;
    void BeginShowing() override;
    void EndShowing() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buttonCancelClick();

    std::unique_ptr<Ui::TDownloadDialog> ui_;
    WindowPlacement placement_;
    DownloadRunner runner_{*this};
};

}  // namespace tamrisk
