// The file-open dialog of the main window: the four firmware filters, one
// existing file, and the last confirmed file and filter remembered between
// openings (a cancel changes neither).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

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

    OpenFirmwareDialog();

    // Shows a dialog of its own modally over `parent` and returns the full
    // path of the file the user confirmed, or nothing on cancel. The dialog
    // is gone when this returns: no popup of it outlives it.
    std::optional<QString> Choose(QWidget* parent);

    // Takes `path` (absolute, its bytes) as if the user had confirmed it
    // in the dialog; the filter stays.
    void Select(const std::string& path);

    QString FileName() const { return fileName_; }
    // The same file as the bytes of its path, for the engine: a name that is
    // not UTF-8 keeps its bytes where the dialog handed them over as a URL.
    const std::string& FileBytes() const { return fileBytes_; }

private:
    void Prepare(QFileDialog& dialog) const;

    QString fileName_;
    std::string fileBytes_;
    QString filter_;
};

}  // namespace tamrisk
