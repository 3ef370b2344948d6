// The main window: the two port lists, the file choice and the buttons that
// start a download, show the about box and quit.
#pragma once

#include <QDialog>
#include <QString>

#include "midi/ports/midi_port_list.h"
#include "ui/OpenFirmwareDialog.h"
#include "ui_MainForm.h"

class QLabel;

namespace tamrisk {

class TMainDialog : public QDialog, private Ui::TMainDialog {
    Q_OBJECT
public:
    explicit TMainDialog(QWidget* parent = nullptr);

    // The full path of the last file the user confirmed; empty until then.
    QString FileName() const { return OpenDialog.FileName(); }

    // Esc presses "&Quit".
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void buttonSelectClick();
    void buttonQuitClick();
    void buttonAboutClick();
    void buttonDownloadClick();

    QLabel* StatusPanel0 = nullptr;
    // A new dialog for each opening; this keeps what it remembers.
    OpenFirmwareDialog OpenDialog;
    MidiPortList ports_;
};

extern TMainDialog* MainDialog;

}  // namespace tamrisk
