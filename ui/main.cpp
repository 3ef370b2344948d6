// Start-up: the application object and its title, then the three windows,
// created once in this order, then the message loop.
#include <cstdio>
#include <cstring>

#include "ui/AboutForm.h"
#include "ui/DownloadForm.h"
#include "ui/MainForm.h"
#include "ui/ProgramResources.h"
#include "ui/TamriskApplication.h"
#include "ui/WindowPlacement.h"
#include "version.h"

int main(int argc, char** argv) {
    // Answered before the application object exists, so that they work
    // without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("Usage: tamrisk-flash [--help] [--version]\n"
                       "Writes firmware (.vtf, .vtr, .vte) into a Tamrisk device over MIDI.\n",
                       stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tamrisk-flash %s\n", tamrisk::kFileVersion);
            return 0;
        }
    }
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
