// The main window: the two port lists, the file choice and the buttons that
// start a download, show the about box and quit. What they do is
// MainWindowLogic's; this draws it in the system's controls and forwards
// the user's input.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "binding/win32/message_window.h"
#include "port_list.h"
#include "window_logic/main_window_logic.h"

namespace tamrisk {

class TAboutDialog;
class TDownloadDialog;

class TMainDialog final : private MainWindowView {
public:
    // Makes the about box and the download dialog it shows.
    explicit TMainDialog(HINSTANCE instance);
    // Shows the given about box and download dialog, and owns them; the
    // download dialog takes this window as the one it disables.
    TMainDialog(HINSTANCE instance, std::unique_ptr<TAboutDialog> aboutBox,
                std::unique_ptr<TDownloadDialog> downloadDialog);
    ~TMainDialog() override;
    TMainDialog(const TMainDialog&) = delete;
    TMainDialog& operator=(const TMainDialog&) = delete;

    HWND Handle() const { return window_; }
    TAboutDialog& AboutBox() const { return *aboutBox_; }
    TDownloadDialog& DownloadDialog() const { return *downloadDialog_; }
    // A file chosen from outside the window (the command line): selected as
    // the file-open dialog would, or a plain box saying it cannot be opened.
    void OpenFromOutside(const std::string& path) { logic_.OpenFromOutside(path); }

private:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void FormCreate();
    void OnCommand(int id, int code);
    void OnDropFiles(WPARAM drop);  // an HDROP
    // The tooltips ask for their text: the name in the list's field.
    bool OnNotify(NMHDR& header);
    void buttonQuitClick();

    // MainWindowView: what the logic shows and starts.
    void SetStatusText(const std::string& text) override;
    void SetDownloadEnabled(bool enabled) override;
    void ShowPlainMessage(const std::string& text) override;
    void FillPortLists(const MidiPortList& ports) override;
    void RefillPortLists(const MidiPortList& before, const MidiPortList& ports) override;
    void StartPortsSettle() override;
    bool StopPortsSettle() override;
    std::optional<ConfirmedFile> ChooseFile(const FirmwareFileChoice& current) override;
    void StartDownload(std::int32_t inPort, std::int32_t outPort,
                       const std::string& fileName) override;

    HINSTANCE instance_;
    std::unique_ptr<TAboutDialog> aboutBox_;
    std::unique_ptr<TDownloadDialog> downloadDialog_;
    HWND window_ = nullptr;
    HBITMAP picture_ = nullptr;
    PortList inPort_;
    PortList outPort_;
    bool settling_ = false;
    std::string tipText_;  // the tooltip's text, for as long as it shows
    std::wstring wideTipText_;
    std::unique_ptr<MessageWindow> portWatch_;
    MainWindowLogic logic_{*this};
};

}  // namespace tamrisk
