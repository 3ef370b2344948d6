// The main window: the two port lists, the file choice and the buttons that
// start a download, show the about box and quit. What they do is
// MainWindowLogic's; this draws it in Qt's widgets and forwards the user's
// input.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "window_logic/main_window_logic.h"

class QLabel;
class QTimer;

namespace Ui {
class TMainDialog;
}

namespace tamrisk {

class PortChoice;
class QtNotificationWindow;
class TAboutDialog;
class TDownloadDialog;

class TMainDialog : public QDialog, private MainWindowView {
    Q_OBJECT
public:
    // The window with the two dialogs it opens, which it keeps as its
    // children: the window manager keeps them with it, and they go with it.
    TMainDialog(std::unique_ptr<TAboutDialog> aboutBox,
                std::unique_ptr<TDownloadDialog> downloadDialog);
    // ... with the program's own about box and download dialog.
    TMainDialog();
    ~TMainDialog() override;

    TAboutDialog& AboutBox() { return *aboutBox_; }
    TDownloadDialog& DownloadDialog() { return *downloadDialog_; }

    // The full path of the last file the user confirmed; empty until then.
    QString FileName() const { return QString::fromStdString(logic_.File().ShownName()); }

    // A file chosen from outside the window (the command line, a file
    // manager): selected as the file-open dialog would, or a plain box
    // saying it cannot be opened. `path` is the bytes of its name.
    void OpenFromOutside(const std::string& path);

    // Esc presses "&Quit".
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // One local file dropped on the window selects it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buttonSelectClick() { logic_.buttonSelectClick(); }
    void buttonQuitClick();
    void buttonAboutClick();
    void buttonDownloadClick();

    // MainWindowView: what the logic shows and starts.
    void SetStatusText(const std::string& text) override;
    void SetDownloadEnabled(bool enabled) override;
    void ShowPlainMessage(const std::string& text) override;
    void FillPortLists(const MidiPortList& ports) override;
    void RefillPortLists(const MidiPortList& before, const MidiPortList& ports) override;
    void StartPortsSettle() override;
    bool StopPortsSettle() override;
    std::optional<ConfirmedFile> ChooseFile(const FirmwareFileChoice& current) override;
    std::string ShownName(const std::string& fileBytes) override;
    void StartDownload(std::int32_t inPort, std::int32_t outPort,
                       const std::string& fileName) override;

    std::unique_ptr<Ui::TMainDialog> ui_;
    TAboutDialog* aboutBox_ = nullptr;  // children of the window
    TDownloadDialog* downloadDialog_ = nullptr;
    QLabel* StatusPanel0_ = nullptr;
    PortChoice* inChoice_ = nullptr;  // owned by their lists
    PortChoice* outChoice_ = nullptr;
    QtNotificationWindow* portWatch_ = nullptr;
    QTimer* portsSettle_ = nullptr;
    MainWindowLogic logic_{*this};
};

}  // namespace tamrisk
