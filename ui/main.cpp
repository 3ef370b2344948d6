// Start-up: the command line, the application object and its title, then
// the main window with its about box and download dialog, then the message
// loop.
#include <QTimer>
#include <cstdio>

#include "binding/termination_signals.h"
#include "midi/mm/backends/compiled_backends.h"
#include "ui/CommandLine.h"
#include "ui/MainForm.h"
#include "ui/ProgramResources.h"
#include "ui/TamriskApplication.h"
#include "ui/WindowPlacement.h"
#include "ui/WindowTrace.h"

int main(int argc, char** argv) {
    // Answered before the application object exists, so that they work
    // without a display.
    if (const auto done = tamrisk::HandleInformationArguments(argc, argv)) return *done;
    const auto app = tamrisk::CreateApplicationOrExit<tamrisk::TamriskApplication>(argc, argv);
    int wrong = 0;
    const tamrisk::WindowArguments arguments = tamrisk::ParseWindowArguments(argc, argv, wrong);
    if (wrong != 0) return wrong;
    // Before the first window, whose port listing already traces.
    if (const auto failure = tamrisk::InstallWindowTrace(arguments.trace)) {
        std::fprintf(stderr, "tamrisk-flash: cannot open the trace file %s: %s\n",
                     arguments.trace.c_str(), failure->c_str());
        return tamrisk::kExitNoDisplay;
    }
    tamrisk::TamriskApplication::setWindowIcon(tamrisk::ProgramIcon());
    // SIGTERM, SIGINT and SIGHUP end the program as "&Quit" does.
    tamrisk::TerminationSignals terminationSignals;
    tamrisk::mm::InstallCompiledBackends();

    tamrisk::TMainDialog mainDialog;

    tamrisk::CentreOnScreen(mainDialog);
    mainDialog.show();
    // Once the window is up, so that a file that cannot be opened is told
    // over it.
    if (!arguments.file.empty())
        QTimer::singleShot(0, &mainDialog, [&] { mainDialog.OpenFromOutside(arguments.file); });
    return tamrisk::TamriskApplication::exec();
}
