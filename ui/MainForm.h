// The main window: the two port lists, the file choice and the buttons that
// start a download, show the about box and quit.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "midi/ports/midi_port_list.h"
#include "ui/OpenFirmwareDialog.h"

class QLabel;
class QTimer;

namespace Ui {
class TMainDialog;
}

namespace tamrisk {

class PortChoice;
class QtNotificationWindow;

class TMainDialog : public QDialog {
    Q_OBJECT
public:
    explicit TMainDialog(QWidget* parent = nullptr);
    ~TMainDialog() override;

    // The full path of the last file the user confirmed; empty until then.
    QString FileName() const { return OpenDialog.FileName(); }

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
    void FormCreate();
    void buttonSelectClick();
    void buttonQuitClick();
    void buttonAboutClick();
    void buttonDownloadClick();
    void FileChosen(const QString& path);
    // The MIDI layer's word that ports came or went: the lists are taken
    // again once the burst has settled, and never during a download.
    void PortsChanged();
    void RebuildPortLists();

    std::unique_ptr<Ui::TMainDialog> ui_;
    QLabel* StatusPanel0 = nullptr;
    // A new dialog for each opening; this keeps what it remembers.
    OpenFirmwareDialog OpenDialog;
    MidiPortList ports_;
    PortChoice* inChoice_ = nullptr;  // owned by their lists
    PortChoice* outChoice_ = nullptr;
    QtNotificationWindow* portWatch_ = nullptr;
    QTimer* portsSettle_ = nullptr;
    bool downloading_ = false;
    bool portsStale_ = false;  // a change came during a download
};

extern TMainDialog* MainDialog;

}  // namespace tamrisk
