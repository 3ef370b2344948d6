// The download dialog: owns a download and shows its step and progress in
// a small modal window with a Cancel button. Made once, hidden; the
// runner's loop shows it for each download.
#pragma once

#include <windows.h>

#include "binding/win32/download_runner.h"
#include "window_placement.h"

namespace tamrisk {

class TDownloadDialog final : public DownloadView {
public:
    explicit TDownloadDialog(HINSTANCE instance);
    ~TDownloadDialog() override;
    TDownloadDialog(const TDownloadDialog&) = delete;
    TDownloadDialog& operator=(const TDownloadDialog&) = delete;

    HWND Handle() const { return window_; }
    // The window that takes no input while the dialog is shown.
    void SetOwner(HWND owner) { owner_ = owner; }

    // Runs one download to its end, the dialog shown while it runs; throws
    // SetupFailure before anything is shown.
    Ending StartDownload(std::int32_t inPort, std::int32_t outPort, const std::string& fileName) {
        return runner_.StartDownload(inPort, outPort, fileName);
    }

    // The session ends: a running download ends and its ports close now.
    void EndForSessionEnd() { runner_.EndNow(); }

    // DownloadView: the window's part of a download.
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::int32_t maximum) override;
    void SetProgress(std::int32_t value) override;
    void ShowMessage(const std::string& text) override;
    PromptAnswer AskRetryOrCancel() override;
    void ClosePrompt() override;
    void BeginShowing() override;
    void EndShowing() override;

private:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    static LRESULT CALLBACK CancelKeys(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR data);
    void buttonCancelClick() { runner_.CancelDownload(); }

    HWND window_ = nullptr;
    HWND owner_ = nullptr;
    WindowPlacement placement_;
    DownloadRunner runner_{*this};
};

}  // namespace tamrisk
