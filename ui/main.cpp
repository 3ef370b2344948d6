// Start-up: the application object and its title, then the three windows,
// created once in this order, then the message loop.
#include "AboutForm.h"
#include "DownloadForm.h"
#include "MainForm.h"
#include "ProgramResources.h"
#include "TamriskApplication.h"
#include "WindowPlacement.h"

int main(int argc, char** argv) {
    tamrisk::TamriskApplication app(argc, argv);
    tamrisk::TamriskApplication::setWindowIcon(tamrisk::ProgramIcon());

    tamrisk::TMainDialog mainDialog;
    tamrisk::MainDialog = &mainDialog;
    tamrisk::TAboutDialog aboutDialog;
    tamrisk::AboutDialog = &aboutDialog;
    tamrisk::TDownloadDialog downloadDialog;
    tamrisk::DownloadDialog = &downloadDialog;

    tamrisk::CentreOnScreen(mainDialog);
    mainDialog.show();
    const int result = app.exec();

    tamrisk::DownloadDialog = nullptr;
    tamrisk::AboutDialog = nullptr;
    tamrisk::MainDialog = nullptr;
    return result;
}
