/*
 * Turns the main dialog's window messages into calls on the logic, and the logic's requests into
 * control messages and a timer. The window is set up while the constructor is still inside
 * CreateDialogParamA: WM_INITDIALOG ties the object to the window and runs FormCreate, and later
 * messages go through OnMessage. Port changes arrive at a separate message window and are passed
 * to the logic; when the settle timer fires, OnMessage has the logic rebuild the lists.
 * Destruction undoes this in a fixed order, with the window outliving the dialogs shown over it.
 */
#include "main_dialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "about_dialog.h"
#include "download_dialog.h"
#include "engine/setup_failure.h"
#include "message_boxes.h"
#include "picture.h"
#include "pixel_layout.h"
#include "program_icons.h"
#include "resource_ids.h"

namespace tamrisk {

namespace {

// Names the timer in SetTimer, KillTimer and WM_TIMER alike, so OnMessage can tell it from other
// timers of the window.
constexpr UINT_PTR kPortsSettleTimer = 1;
// Posted with a list's id once the combo box is done with its own focus and
// selection, which show the end of its text.
constexpr UINT kShowNameFromItsStart = WM_APP + 1;
// A device that comes or goes changes the lists once; one rebuild after
// the last of its changes.
constexpr UINT kPortsSettleMs = 100;
constexpr int kStatusPanelWidth = 300;
// With 13 pixels an entry, kListHeight below comes to 21 + 8 * 13 + 2 = 127.
constexpr int kListItemHeight = 13;
// The field of a list 21 pixels high: its text's height and its frame.
constexpr int kListFieldHeight = 15;
// The drop-down: room for eight entries below the field.
constexpr int kListHeight = 21 + 8 * kListItemHeight + 2;

}  // namespace

TMainDialog::TMainDialog(HINSTANCE instance)
    : TMainDialog(instance, std::make_unique<TAboutDialog>(instance),
                  std::make_unique<TDownloadDialog>(instance)) {}

// The picture is loaded in the initialiser list because FormCreate, which puts it in its control,
// runs before CreateDialogParamA returns. LoadJpegPicture needs COM, so COM must be started before
// this object is made.
TMainDialog::TMainDialog(HINSTANCE instance, std::unique_ptr<TAboutDialog> aboutBox,
                         std::unique_ptr<TDownloadDialog> downloadDialog)
    : instance_(instance),
      aboutBox_(std::move(aboutBox)),
      downloadDialog_(std::move(downloadDialog)),
      picture_(LoadJpegPicture(instance, IDR_MAIN_PICTURE)) {
    window_ = ::CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, DialogProcedure,
                                   reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) throw SetupFailure("The main window cannot be made");
    // Only now is there a window handle to give; the download dialog was made before the main
    // window.
    downloadDialog_->SetOwner(window_);
    // The callback takes the port change alone and returns false for every other message.
    portWatch_ = std::make_unique<MessageWindow>([this](UINT message, WPARAM, LPARAM) {
        if (message != mm::MM_PORTSCHANGED) return false;
        logic_.PortsChanged();
        return true;
    });
    mm::midiWatchPorts(portWatch_.get());
}

// Runs while all members still exist, so messages sent by DestroyWindow still find a whole object
// behind DialogProcedure.
TMainDialog::~TMainDialog() {
    // The dialogs go first, while the window they are shown over still is.
    downloadDialog_.reset();
    aboutBox_.reset();
    // The watch ends before portWatch_ is destroyed with the members; otherwise port changes would
    // be announced to a window that is gone.
    mm::midiWatchPorts(nullptr);
    if (window_ != nullptr) ::DestroyWindow(window_);
    // The picture goes after the window, whose image control shows it until then.
    if (picture_ != nullptr) ::DeleteObject(picture_);
}

// Called from WM_INITDIALOG with window_ already set. The order matters: the controls get their
// places before the status bar aligns itself to the bottom edge, and the lists are attached before
// the logic starts, since it fills them through this object.
void TMainDialog::FormCreate() {
    SetProgramIcons(window_, instance_);
    if (picture_ != nullptr)
        ::SendDlgItemMessageA(window_, IDC_IMAGE, STM_SETIMAGE, IMAGE_BITMAP,
                              reinterpret_cast<LPARAM>(picture_));
    // A combo box's height here includes its opened list, hence kListHeight; the closed field's
    // height is set further down. The right list ends at 184 + 161 = 345, level with the panel's
    // edge at 8 + 337.
    LayOutInPixels(window_, 354, 245,
                   {{IDC_PANEL, 8, 8, 337, 129},
                    {IDC_IMAGE, 12, 16, 0, 0},
                    {IDC_LABEL1, 8, 144, 0, 0},
                    {IDC_LABEL2, 184, 144, 0, 0},
                    {IDC_COMBO_IN_PORT, 8, 160, 161, kListHeight},
                    {IDC_COMBO_OUT_PORT, 184, 160, 161, kListHeight},
                    {IDC_BUTTON_SELECT, 7, 192, 75, 25},
                    {IDC_BUTTON_DOWNLOAD, 96, 192, 75, 25},
                    {IDC_BUTTON_ABOUT, 184, 192, 75, 25},
                    {IDCANCEL, 271, 192, 75, 25}});
    for (int label : {IDC_LABEL1, IDC_LABEL2}) FitToText(::GetDlgItem(window_, label));
    HWND status = ::GetDlgItem(window_, IDC_STATUS_BAR);
    ::SendMessageA(status, WM_SIZE, 0, 0);  // along the new bottom edge
    // One panel, 300 pixels wide; the bar beyond it stays blank.
    int parts[] = {kStatusPanelWidth};
    ::SendMessageA(status, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
    inPort_.Attach(::GetDlgItem(window_, IDC_COMBO_IN_PORT));
    outPort_.Attach(::GetDlgItem(window_, IDC_COMBO_OUT_PORT));
    // A name too long for its field reads whole in the tooltip.
    HWND tooltip =
        ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
    // The tooltip window is owned by window_ and destroyed with it, so its handle is not kept.
    // Without it the lists work as usual.
    if (tooltip != nullptr) {
        inPort_.AddTooltip(tooltip, window_);
        outPort_.AddTooltip(tooltip, window_);
    }
    // Index -1 sets the height of the field, index 0 that of the entries in the drop-down.
    for (HWND combo : {inPort_.Combo(), outPort_.Combo()}) {
        ::SendMessageA(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), kListFieldHeight);
        ::SendMessageA(combo, CB_SETITEMHEIGHT, 0, kListItemHeight);
    }
    // Last of the setup, because from here on the logic may call back into the status bar, the
    // button and the lists.
    logic_.FormCreate();
    ::SetFocus(inPort_.Combo());
}

// The code matters only for the combo boxes; the buttons act on their id alone.
void TMainDialog::OnCommand(int id, int code) {
    switch (id) {
        case IDC_BUTTON_SELECT:
            logic_.buttonSelectClick();
            break;
        case IDC_BUTTON_DOWNLOAD:
            // The positions are read at the moment of the click. Either can be -1, when the
            // field's text names no entry.
            logic_.buttonDownloadClick(inPort_.ChosenPosition(), outPort_.ChosenPosition());
            break;
        case IDC_BUTTON_ABOUT:
            aboutBox_->ShowModal(window_);
            break;
        case IDCANCEL:  // "&Quit", and Esc
            buttonQuitClick();
            break;
        case IDC_COMBO_IN_PORT:
        case IDC_COMBO_OUT_PORT:
            // CB_SETCURSEL sent by the program raises no CBN_SELCHANGE, so filling a list does not
            // count as the user's choice.
            if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)
                (id == IDC_COMBO_IN_PORT ? inPort_ : outPort_).UserChose();
            // CBN_EDITCHANGE is left out here: moving the caret after each typed character would
            // disturb the typing.
            if (code == CBN_SETFOCUS || code == CBN_SELCHANGE || code == CBN_CLOSEUP)
                ::PostMessageA(window_, kShowNameFromItsStart, static_cast<WPARAM>(id), 0);
            break;
        default:
            break;  // IDOK: no button is the default, Enter presses the focused one
    }
}

// Ends the message loop with exit status 0. The window itself stays until the destructor.
void TMainDialog::buttonQuitClick() {
    ::PostQuitMessage(0);
}

// A tooltip may ask in either the ANSI or the wide form, and both are answered. It reads the text
// through the pointer after this returns, so the text lives in members rather than locals.
bool TMainDialog::OnNotify(NMHDR& header) {
    if (header.code != TTN_GETDISPINFOA && header.code != TTN_GETDISPINFOW) return false;
    // The tools were added with TTF_IDISHWND, so the id is the window under the pointer.
    const auto tool = reinterpret_cast<HWND>(header.idFrom);
    const PortList* list = inPort_.Shows(tool)    ? &inPort_
                           : outPort_.Shows(tool) ? &outPort_
                                                  : nullptr;
    if (list == nullptr) return false;
    tipText_ = list->Text();
    if (header.code == TTN_GETDISPINFOA) {
        reinterpret_cast<NMTTDISPINFOA&>(header).lpszText = tipText_.data();
    } else {
        // The length counts the terminator: a name of 4 single-byte characters gives 5. A failed
        // conversion gives 0, and the buffer then still holds one null, an empty text.
        const int length = ::MultiByteToWideChar(CP_ACP, 0, tipText_.c_str(), -1, nullptr, 0);
        wideTipText_.assign(static_cast<std::size_t>(std::max(length, 1)), L'\0');
        ::MultiByteToWideChar(CP_ACP, 0, tipText_.c_str(), -1, wideTipText_.data(), length);
        reinterpret_cast<NMTTDISPINFOW&>(header).lpszText = wideTipText_.data();
    }
    return true;
}

// Takes a drop of exactly one file; several at once are ignored. DragFinish frees the drop's
// memory in both cases.
void TMainDialog::OnDropFiles(WPARAM wParam) {
    auto drop = reinterpret_cast<HDROP>(wParam);
    if (::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        // The queried length leaves out the terminator, so one more byte is made for it: a path of
        // 20 bytes gets 21, and the next line cuts it back to 20.
        std::string path(static_cast<std::size_t>(::DragQueryFileA(drop, 0, nullptr, 0)) + 1, '\0');
        path.resize(::DragQueryFileA(drop, 0, path.data(), static_cast<UINT>(path.size())));
        logic_.Drop(path);
    }
    ::DragFinish(drop);
}

void TMainDialog::SetStatusText(const std::string& text) {
    ::SendDlgItemMessageA(window_, IDC_STATUS_BAR, SB_SETTEXTA, 0,
                          reinterpret_cast<LPARAM>(text.c_str()));
}

void TMainDialog::SetDownloadEnabled(bool enabled) {
    ::EnableWindow(::GetDlgItem(window_, IDC_BUTTON_DOWNLOAD), enabled ? TRUE : FALSE);
}

void TMainDialog::ShowPlainMessage(const std::string& text) {
    // Qualified, because the bare name would find this member function first and recurse on
    // mismatched arguments.
    tamrisk::ShowPlainMessage(window_, text);
}

void TMainDialog::FillPortLists(const MidiPortList& ports) {
    inPort_.Fill(ports.inputNames, ports.defaultInput);
    outPort_.Fill(ports.outputNames, ports.defaultOutput);
}

void TMainDialog::RefillPortLists(const MidiPortList& before, const MidiPortList& ports) {
    inPort_.Refill(before.inputNames, ports.inputNames, ports.defaultInput);
    outPort_.Refill(before.outputNames, ports.outputNames, ports.defaultOutput);
}

// Setting a timer with the same window and id replaces the running one, so every call starts the
// 100 ms anew and a burst of changes ends in one WM_TIMER.
void TMainDialog::StartPortsSettle() {
    settling_ = ::SetTimer(window_, kPortsSettleTimer, kPortsSettleMs, nullptr) != 0;
}

// Tells whether a wait was under way, read before the flag is cleared. Stopping with no timer
// running is harmless and returns false.
bool TMainDialog::StopPortsSettle() {
    const bool running = settling_;
    ::KillTimer(window_, kPortsSettleTimer);
    settling_ = false;
    return running;
}

std::optional<MainWindowView::ConfirmedFile> TMainDialog::ChooseFile(
    const FirmwareFileChoice& current) {
    // Kept in a local because the dialog structure holds only a pointer to it.
    const std::string filters = FirmwareFilterPairs();
    // The zeroed buffer takes at most 1039 of its 1040 bytes from the current choice, so the
    // terminator stays. The dialog opens with this name and writes the chosen path over it.
    char file[MAX_PATH * 4] = {};
    current.FileBytes().copy(file, sizeof file - 1);
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filters.c_str();
    // The system counts filters from 1, FirmwareFileChoice from 0: filter 0 goes in as 1 and comes
    // back out as 0.
    dialog.nFilterIndex = static_cast<DWORD>(current.Filter() + 1);
    dialog.lpstrFile = file;
    dialog.nMaxFile = sizeof file;
    dialog.Flags =
        OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_ENABLESIZING;
    if (!::GetOpenFileNameA(&dialog)) return std::nullopt;  // cancelled, or failed
    return ConfirmedFile{file, file, static_cast<int>(dialog.nFilterIndex) - 1};
}

void TMainDialog::StartDownload(std::int32_t inPort, std::int32_t outPort,
                                const std::string& fileName) {
    downloadDialog_->StartDownload(inPort, outPort, fileName);
}

// TRUE tells the dialog manager that the message is dealt with, FALSE leaves it to the default
// handling. WM_CTLCOLORSTATIC is the exception, where the result is the brush itself.
INT_PTR TMainDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_TIMER:
            if (wParam != kPortsSettleTimer) return FALSE;
            // A system timer repeats until it is killed, so it is stopped before the one rebuild.
            StopPortsSettle();
            logic_.RebuildPortLists();
            return TRUE;
        case WM_CTLCOLORSTATIC:
            // The panel behind the picture is black.
            if (reinterpret_cast<HWND>(lParam) != ::GetDlgItem(window_, IDC_PANEL)) return FALSE;
            return reinterpret_cast<INT_PTR>(::GetStockObject(BLACK_BRUSH));
        case WM_DROPFILES:
            OnDropFiles(wParam);
            return TRUE;
        case WM_CLOSE:  // the title bar's close ends the program as "&Quit" does
            buttonQuitClick();
            return TRUE;
        case WM_ENDSESSION:
            // The system may end the process as soon as this returns: a
            // download ends and its ports close here, then the program quits.
            if (wParam != FALSE) {
                downloadDialog_->EndForSessionEnd();
                buttonQuitClick();
            }
            return TRUE;
        case WM_NOTIFY:
            return OnNotify(*reinterpret_cast<NMHDR*>(lParam));
        case kShowNameFromItsStart:
            (wParam == IDC_COMBO_IN_PORT ? inPort_ : outPort_).ShowNameFromItsStart();
            return TRUE;
        default:
            return FALSE;
    }
}

// Messages that come before WM_INITDIALOG, such as WM_SETFONT, find no object stored yet and get
// the default handling.
INT_PTR CALLBACK TMainDialog::DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrA(window, DWLP_USER, lParam);
        auto* self = reinterpret_cast<TMainDialog*>(lParam);
        // CreateDialogParamA has not returned at this point, so the constructor has not assigned
        // window_, and FormCreate needs it.
        self->window_ = window;
        self->FormCreate();
        return FALSE;  // the focus is set
    }
    auto* self = reinterpret_cast<TMainDialog*>(::GetWindowLongPtrA(window, DWLP_USER));
    return self != nullptr ? self->OnMessage(message, wParam, lParam) : FALSE;
}

}  // namespace tamrisk
