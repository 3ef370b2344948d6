// Renders each window to a PNG so its looks can be checked by eye:
//   tamrisk_ui_render <folder>
// Runs against the loopback MIDI service, with a file chosen and a download
// shown halfway.
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "engine/user_texts.h"
#include "midi/mm/backends/loopback/loopback_backend.h"
#include "midi/mm/mm_api.h"
#include "ui/AboutForm.h"
#include "ui/DownloadForm.h"
#include "ui/MainForm.h"
#include "ui/MessageBoxes.h"
#include "ui/ProgramResources.h"
#include "ui/TamriskApplication.h"

namespace {

namespace texts = tamrisk::texts;

// Builds the main window, takes the about and download dialogs from it, puts them into a
// presentable state and saves a picture of each. Save shows a window, lets its events run and
// grabs it. Message boxes block their caller, so SaveModal schedules the grab before it opens the
// box. Each result is folded into one flag that becomes the exit code.
bool Save(QWidget& window, const QString& path) {
    window.show();
    window.raise();
    window.activateWindow();
    // Showing and activating a window take effect through events, so several short rounds run
    // before the grab.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const bool ok = window.grab().save(path);
    std::printf("%s %dx%d %s\n", qPrintable(path), window.width(), window.height(),
                ok ? "written" : "FAILED");
    return ok;
}

// Grabs the modal box that `open` shows, then closes it.
bool SaveModal(const QString& path, const std::function<void()>& open) {
    bool ok = false;
    // Set before open() is called, since that call blocks in the box's own event loop, where this
    // timer fires. The captured references stay valid because SaveModal has not returned yet.
    QTimer::singleShot(100, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box != nullptr) {
            ok = Save(*box, path);
            // Closing the box ends its loop and lets open() return.
            box->close();
        }
    });
    open();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    tamrisk::TamriskApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // Set before the main window is built, so that it finds the loopback service from the start.
    tamrisk::mm::SetBackends({std::make_shared<tamrisk::mm::LoopbackBackend>()});
    app.setWindowIcon(tamrisk::ProgramIcon());

    tamrisk::TMainDialog mainDialog;
    tamrisk::TAboutDialog& aboutDialog = mainDialog.AboutBox();
    tamrisk::TDownloadDialog& downloadDialog = mainDialog.DownloadDialog();
    bool ok = Save(mainDialog, folder + "/main.png");

    downloadDialog.SetStatusText(texts::DownloadingBlock(2, 3));
    // No download runs here; the position, 4 of 6, is set by hand.
    downloadDialog.SetProgressRange(6);
    downloadDialog.SetProgress(4);
    // Save stands left of && so that the picture is still written after an earlier one has failed.
    ok = Save(downloadDialog, folder + "/download.png") && ok;
    downloadDialog.hide();

    ok = Save(aboutDialog, folder + "/about.png") && ok;
    aboutDialog.hide();

    ok = SaveModal(
             folder + "/message.png",
             [] { tamrisk::ShowPlainMessage(QString::fromLatin1(texts::kDownloadComplete)); }) &&
         ok;
    ok = SaveModal(
             folder + "/long_message.png",
             [] { tamrisk::ShowPlainMessage(QString::fromLatin1(texts::kCircuitMismatch)); }) &&
         ok;
    ok = SaveModal(folder + "/timeout.png", [] { tamrisk::AskRetryOrCancelPrompt(); }) && ok;
    tamrisk::mm::SetBackends({});
    return ok ? 0 : 1;
}
