// The file-open dialog of the main window: the four firmware filters, one
// existing file, and the last confirmed file and filter remembered between
// openings (a cancel changes neither).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QFileDialog;
class QWidget;

namespace tamrisk {

class OpenFirmwareDialog {
public:
    // The captions the user reads, in order; the patterns of each are the
    // ones in its parentheses.
    static const QStringList kCaptions;

    OpenFirmwareDialog();

    // Shows a dialog of its own modally over `parent` and returns the full
    // path of the file the user confirmed, or nothing on cancel. The dialog
    // is gone when this returns: no popup of it outlives it.
    std::optional<QString> Choose(QWidget* parent);

    QString FileName() const { return fileName_; }

private:
    void Prepare(QFileDialog& dialog) const;

    QString fileName_;
    QString filter_;
};

}  // namespace tamrisk
