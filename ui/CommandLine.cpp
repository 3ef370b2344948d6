/*
 * Handles the window program's start from the command line, in three steps around the creation of
 * the Qt application. Help and version are answered first, as they need no display. A guard then
 * replaces Qt's message handler while the application object is built, holding messages in globals
 * or ending the program on a fatal one. The arguments left after Qt has taken its own are parsed
 * last.
 */
#include "ui/CommandLine.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/WindowTrace.h"
#include "version.h"

namespace tamrisk {

namespace {

constexpr char kProgram[] = "tamrisk-flash";

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

// Shared by the guard and the plain-function handler, which can carry no state of its own; there
// is one set, so guards must not overlap.
QtMessageHandler g_previous = nullptr;
std::vector<HeldMessage>* g_held = nullptr;
std::string g_display;

void HoldOrFail(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt's own explanation of a platform plug-in that could not start
        // is long and ends in an abort; one line says what to do.
        std::fprintf(stderr, "%s: cannot open the display %s: set DISPLAY or use %s-cli\n",
                     kProgram, g_display.c_str(), kProgram);
        std::fflush(stderr);
        // _Exit runs no destructors or exit handlers and need not flush streams, hence the flush
        // before it.
        std::_Exit(kExitNoDisplay);
    }
    // Category and text are copied, as the context's pointers need not outlive this call.
    g_held->push_back({type, context.category != nullptr ? context.category : "", text});
}

// The display Qt will try: -display NAME, else $DISPLAY.
std::string DisplayName(int argc, char** argv) {
    // Stops one short of the end, so a trailing -display without a name falls through to the
    // variable.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            return '"' + std::string(argv[i + 1]) + '"';
    const QByteArray display = qgetenv("DISPLAY");
    if (!display.isEmpty()) return '"' + display.toStdString() + '"';
    return "(DISPLAY is not set)";
}

}  // namespace

std::string WindowUsage() {
    return std::string("Usage: ") + kProgram +
           " [Qt options] [--trace FILE] [FIRMWARE-FILE]\n"
           "Writes a firmware file (.vtf, .vtr, .vte) into a Tamrisk device over MIDI, in a\n"
           "window; a FIRMWARE-FILE given is selected at start. Without a display, use\n"
           "tamrisk-flash-cli.\n"
           "\n"
           "  --trace FILE   append the diagnostic trace to FILE (- for standard error)\n"
           "                 in place of the systemd journal; also $TAMRISK_TRACE\n"
           "  --help         show this help\n"
           "  --version      show the version\n"
           "\n"
           "Qt's own options are accepted, for example -platform NAME, -display NAME,\n"
           "-style NAME.\n";
}

// The first match wins: "--version --help" prints only the version.
std::optional<int> HandleInformationArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(WindowUsage().c_str(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", kProgram, kFileVersion);
            return 0;
        }
    }
    return std::nullopt;
}

// The environment is read first, so an option overrides it, and the last of several --trace
// options counts. On a refusal the result is only partly filled, so exitCode must be checked
// before it is used.
WindowArguments ParseWindowArguments(int argc, char** argv, int& exitCode) {
    WindowArguments arguments;
    if (const char* trace = std::getenv(kTraceVariable)) arguments.trace = trace;
    bool fileGiven = false;
    bool options = true;
    auto refuse = [&](const std::string& what) {
        std::fprintf(
            stderr,
            "%s: %s\nUsage: %s [Qt options] [--trace FILE] [FIRMWARE-FILE]; try %s --help\n",
            kProgram, what.c_str(), kProgram, kProgram);
        exitCode = kExitUsage;
        return arguments;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && argument == "--trace") {
            if (i + 1 >= argc) return refuse("--trace needs a file name");
            // Takes the next argument whatever it looks like, so "--trace -" passes the dash on as
            // the name.
            arguments.trace = argv[++i];
        } else if (options && argument.rfind("--trace=", 0) == 0) {
            // The prefix is 8 characters long: "--trace=a.log" gives "a.log".
            arguments.trace = argument.substr(8);
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            return refuse("unknown argument '" + argument + "'");
        } else if (fileGiven) {
            return refuse("one firmware file at a time, not also '" + argument + "'");
        } else {
            fileGiven = true;
            arguments.file = argument;
        }
    }
    // An empty argument sets fileGiven but leaves the name empty, which tells it from no file at
    // all.
    if (fileGiven && arguments.file.empty()) return refuse("the firmware file's name is empty");
    exitCode = 0;
    return arguments;
}

DisplayFailureGuard::DisplayFailureGuard(int argc, char** argv) {
    // Read before Qt removes its options from argv; the name and the list must exist before the
    // handler that uses them is installed.
    g_display = DisplayName(argc, argv);
    g_held = new std::vector<HeldMessage>;
    g_previous = qInstallMessageHandler(HoldOrFail);
}

DisplayFailureGuard::~DisplayFailureGuard() {
    // Restored first, so no message can reach HoldOrFail once g_held is null.
    qInstallMessageHandler(g_previous);
    std::vector<HeldMessage>* held = g_held;
    g_held = nullptr;
    // The start went well: what Qt said on the way is said now.
    for (const HeldMessage& message : *held) {
        // Only the category survives the wait; source file, line and function are passed on as
        // empty.
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        if (g_previous != nullptr)
            g_previous(message.type, context, message.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message.text));
    }
    delete held;
}

}  // namespace tamrisk
