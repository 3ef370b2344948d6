/*
 * Runs the about box as a modal dialog driven by an object that outlives each showing. ShowModal
 * hands the object's address to the dialog as its creation parameter; the dialog procedure stores
 * it in the window and uses it for the messages that follow. The picture is loaded at construction
 * and the title font made at the first showing; both are kept for later showings and released in
 * the destructor. Closing records the position before the dialog ends, for placing the next
 * showing.
 */
#include "about_dialog.h"

#include "picture.h"
#include "pixel_layout.h"
#include "program_icons.h"
#include "resource_ids.h"

namespace tamrisk {

namespace {

constexpr COLORREF kYellow = RGB(255, 255, 0);

}  // namespace

TAboutDialog::TAboutDialog(HINSTANCE instance)
    : instance_(instance),
      picture_(LoadJpegPicture(instance, IDR_ABOUT_PICTURE)),
      black_(static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH))) {}

// The black brush is a stock object that belongs to the system, so only the picture and the font
// are deleted.
TAboutDialog::~TAboutDialog() {
    if (picture_ != nullptr) ::DeleteObject(picture_);
    if (titleFont_ != nullptr) ::DeleteObject(titleFont_);
}

void TAboutDialog::ShowModal(HWND owner) {
    ::DialogBoxParamA(instance_, MAKEINTRESOURCEA(IDD_ABOUT), owner, DialogProcedure,
                      reinterpret_cast<LPARAM>(this));
}

void TAboutDialog::Init(HWND window) {
    SetProgramIcons(window, instance_);
    if (picture_ != nullptr)
        ::SendDlgItemMessageA(window, IDC_IMAGE, STM_SETIMAGE, IMAGE_BITMAP,
                              reinterpret_cast<LPARAM>(picture_));
    if (titleFont_ == nullptr) {
        // A character height of 21 pixels at 96 pixels per inch.
        HDC dc = ::GetDC(window);
        // A negative height asks for the height of the characters, not of the cell. At 96 pixels
        // per inch 16 * 96 / 72 is 21.33, rounded to 21, so CreateFontA gets -21.
        const int height = -::MulDiv(16, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
        ::ReleaseDC(window, dc);
        titleFont_ = ::CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
    }
    ::SendDlgItemMessageA(window, IDC_LABEL1, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_),
                          FALSE);
    LayOutInPixels(window, 510, 245,
                   {{IDC_IMAGE, 14, 16, 0, 0},
                    {IDC_LABEL1, 28, 208, 0, 0},
                    {IDC_LABEL2, 188, 216, 0, 0},
                    {IDC_LABEL3, 300, 216, 0, 0},
                    {IDOK, 420, 208, 76, 24}});
    // Follows both the font and the layout: the layout gives these labels no size, and the title's
    // extent depends on its font.
    for (int label : {IDC_LABEL1, IDC_LABEL2, IDC_LABEL3}) FitToText(::GetDlgItem(window, label));
    placement_.Place(window);
    ::SetFocus(::GetDlgItem(window, IDOK));
}

void TAboutDialog::buttonOkClick(HWND window) {
    placement_.Remember(window);
    ::EndDialog(window, IDOK);
}

INT_PTR CALLBACK TAboutDialog::DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrA(window, DWLP_USER, lParam);
        reinterpret_cast<TAboutDialog*>(lParam)->Init(window);
        return FALSE;  // the focus is set
    }
    auto* self = reinterpret_cast<TAboutDialog*>(::GetWindowLongPtrA(window, DWLP_USER));
    // Some messages, WM_SETFONT among them, arrive before WM_INITDIALOG has stored the object;
    // they get the default handling.
    if (self == nullptr) return FALSE;
    switch (message) {
        case WM_CTLCOLORDLG:
            // For the colour messages a dialog procedure returns the brush itself, not TRUE.
            return reinterpret_cast<INT_PTR>(self->black_);
        case WM_CTLCOLORSTATIC: {
            // Transparent labels: the black window shows around the letters.
            HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetTextColor(dc, kYellow);
            ::SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<INT_PTR>(self->black_);
        }
        case WM_COMMAND:
            // "Ok" is both the default and the cancel button.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) self->buttonOkClick(window);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace tamrisk
