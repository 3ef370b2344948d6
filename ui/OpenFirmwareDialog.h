// The file-open dialog of the main window in Qt's own dialog: the four
// firmware filters, one existing file; it opens with the file and filter
// that FirmwareFileChoice remembers.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "window_logic/main_window_logic.h"

class QUrl;

class QFileDialog;
class QWidget;

namespace tamrisk {

// The bytes of a local file's path from its URL: a URL keeps bytes that are
// not UTF-8 (percent-encoded) where a QString of the path would not.
std::string LocalPathBytes(const QUrl& url);

class OpenFirmwareDialog {
public:
    // The captions the user reads, in order; the patterns of each are the
    // ones in its parentheses.
    static const QStringList kCaptions;

    // Shows a dialog of its own modally over `parent`, opening with
    // `current`, and returns the file the user confirmed with its filter,
    // or nothing on cancel. The dialog is gone when this returns: no popup
    // of it outlives it.
    static std::optional<MainWindowView::ConfirmedFile> Choose(QWidget* parent,
                                                               const FirmwareFileChoice& current);

    // A path's bytes as the dialog would show them.
    static QString ShownName(const std::string& fileBytes);

private:
    static void Prepare(QFileDialog& dialog, const FirmwareFileChoice& current);
};

}  // namespace tamrisk
