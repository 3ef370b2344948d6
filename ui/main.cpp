// Start-up: the command line, the application object and its title, then
// the three windows, created once in this order, then the message loop.
#include "binding/termination_signals.h"
#include "midi/mm/compiled_backends.h"
#include "ui/AboutForm.h"
#include "ui/CommandLine.h"
#include "ui/DownloadForm.h"
#include "ui/MainForm.h"
#include "ui/ProgramResources.h"
#include "ui/TamriskApplication.h"
#include "ui/WindowPlacement.h"

int main(int argc, char** argv) {
    // Answered before the application object exists, so that they work
    // without a display.
    if (const auto done = tamrisk::HandleInformationArguments(argc, argv)) return *done;
    const auto app = tamrisk::CreateApplicationOrExit<tamrisk::TamriskApplication>(argc, argv);
    if (const auto wrong = tamrisk::RejectRemainingArguments(argc, argv)) return *wrong;
    tamrisk::TamriskApplication::setWindowIcon(tamrisk::ProgramIcon());
    // SIGTERM, SIGINT and SIGHUP end the program as "&Quit" does.
    tamrisk::TerminationSignals terminationSignals;
    tamrisk::mm::InstallCompiledBackends();

    tamrisk::TMainDialog mainDialog;
    tamrisk::MainDialog = &mainDialog;
    // Owned by the main window, so that the window manager keeps them with it.
    tamrisk::TAboutDialog aboutDialog(&mainDialog);
    tamrisk::AboutDialog = &aboutDialog;
    tamrisk::TDownloadDialog downloadDialog(&mainDialog);
    tamrisk::DownloadDialog = &downloadDialog;

    tamrisk::CentreOnScreen(mainDialog);
    mainDialog.show();
    const int result = tamrisk::TamriskApplication::exec();

    tamrisk::DownloadDialog = nullptr;
    tamrisk::AboutDialog = nullptr;
    tamrisk::MainDialog = nullptr;
    return result;
}
