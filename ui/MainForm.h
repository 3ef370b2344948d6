// The main window: the two port lists, the file choice and the buttons that
// start a download, show the about box and quit.
#pragma once

#include <QDialog>
#include <QString>

#include "midi/ports/midi_port_list.h"
#include "ui_MainForm.h"

class QFileDialog;
class QLabel;

namespace tamrisk {

class TMainDialog : public QDialog, private Ui::TMainDialog {
    Q_OBJECT
public:
    explicit TMainDialog(QWidget* parent = nullptr);

    // The full path of the last file the user confirmed; empty until then.
    QString FileName() const { return fileName_; }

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
    // Qt splits a filter's patterns at blanks only; ours are separated by ';'.
    void ApplyFilterPatterns(const QString& filter);

    QLabel* StatusPanel0 = nullptr;
    QFileDialog* OpenDialog = nullptr;
    MidiPortList ports_;
    QString fileName_;
    QString filter_;
};

extern TMainDialog* MainDialog;

}  // namespace tamrisk
