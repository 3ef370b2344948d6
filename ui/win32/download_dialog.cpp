#include "download_dialog.h"

#include <commctrl.h>

#include "engine/setup_failure.h"
#include "gauge.h"
#include "message_boxes.h"
#include "pixel_layout.h"
#include "program_icons.h"
#include "resource_ids.h"

namespace tamrisk {

TDownloadDialog::TDownloadDialog(HINSTANCE instance) {
    window_ = ::CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_DOWNLOAD), nullptr,
                                   DialogProcedure, reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) throw SetupFailure("The download dialog cannot be made");
    SetProgramIcons(window_, instance);
    // The runner's loop is a plain one: Enter and Esc reach the button, which
    // presses itself for them as a dialog's loop would.
    ::SetWindowSubclass(::GetDlgItem(window_, IDCANCEL), CancelKeys, 1, 0);
}

TDownloadDialog::~TDownloadDialog() {
    if (window_ != nullptr) ::DestroyWindow(window_);
}

void TDownloadDialog::SetStatusText(const std::string& text) {
    HWND label = ::GetDlgItem(window_, IDC_LABEL_DOWNLOAD);
    ::SetWindowTextA(label, text.c_str());
    // The label sizes itself to its text, keeping its top-left corner.
    FitToText(label);
}

void TDownloadDialog::SetProgressRange(std::int32_t maximum) {
    ::SendDlgItemMessageA(window_, IDC_GAUGE, kGaugeSetRange, static_cast<WPARAM>(maximum), 0);
}

void TDownloadDialog::SetProgress(std::int32_t value) {
    ::SendDlgItemMessageA(window_, IDC_GAUGE, kGaugeSetProgress, static_cast<WPARAM>(value), 0);
}

void TDownloadDialog::ShowMessage(const std::string& text) {
    ShowPlainMessage(::IsWindowVisible(window_) ? window_ : owner_, text);
}

PromptAnswer TDownloadDialog::AskRetryOrCancel() {
    return AskRetryOrCancelPrompt(window_);
}

void TDownloadDialog::ClosePrompt() {
    CloseRetryOrCancelPrompts();
}

void TDownloadDialog::BeginShowing() {
    placement_.Place(window_);
    if (owner_ != nullptr) ::EnableWindow(owner_, FALSE);
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    ::SetFocus(::GetDlgItem(window_, IDCANCEL));
}

void TDownloadDialog::EndShowing() {
    placement_.Remember(window_);
    // The owner first, so that it, not another program, becomes active.
    if (owner_ != nullptr) ::EnableWindow(owner_, TRUE);
    ::ShowWindow(window_, SW_HIDE);
    if (owner_ != nullptr) ::SetActiveWindow(owner_);
}

LRESULT CALLBACK TDownloadDialog::CancelKeys(HWND button, UINT message, WPARAM wParam,
                                             LPARAM lParam, UINT_PTR, DWORD_PTR) {
    const bool ends = wParam == VK_RETURN || wParam == VK_ESCAPE;
    if (message == WM_KEYDOWN && ends) {
        ::SendMessageA(::GetParent(button), WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    if (message == WM_CHAR && (wParam == '\r' || wParam == 0x1B)) return 0;  // no beep
    return ::DefSubclassProc(button, message, wParam, lParam);
}

INT_PTR CALLBACK TDownloadDialog::DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrA(window, DWLP_USER, lParam);
        LayOutInPixels(window, 320, 132,
                       {{IDC_LABEL_DOWNLOAD, 8, 16, 133, 13},
                        {IDC_GAUGE, 8, 40, 305, 25},
                        {IDCANCEL, 123, 88, 75, 25}});
        return FALSE;
    }
    auto* self = reinterpret_cast<TDownloadDialog*>(::GetWindowLongPtrA(window, DWLP_USER));
    if (self == nullptr) return FALSE;
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) self->buttonCancelClick();
            return TRUE;
        case WM_CLOSE:
            // The title bar's close and Alt+F4 only end the download: the
            // dialog hides itself once the closing step has run.
            self->buttonCancelClick();
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace tamrisk
