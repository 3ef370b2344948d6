#include "ui/CommandLine.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "version.h"

namespace tamrisk {

namespace {

constexpr char kProgram[] = "tamrisk-flash";

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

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
        std::_Exit(kExitNoDisplay);
    }
    g_held->push_back({type, context.category != nullptr ? context.category : "", text});
}

// The display Qt will try: -display NAME, else $DISPLAY.
std::string DisplayName(int argc, char** argv) {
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
           " [Qt options]\n"
           "Writes a firmware file (.vtf, .vtr, .vte) into a Tamrisk device over MIDI, in a\n"
           "window. Without a display, use tamrisk-flash-cli.\n"
           "\n"
           "  --help         show this help\n"
           "  --version      show the version\n"
           "\n"
           "Qt's own options are accepted, for example -platform NAME, -display NAME,\n"
           "-style NAME.\n";
}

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

std::optional<int> RejectRemainingArguments(int argc, char** argv) {
    if (argc <= 1) return std::nullopt;
    std::fprintf(stderr, "%s: unknown argument '%s'\nUsage: %s [Qt options]; try %s --help\n",
                 kProgram, argv[1], kProgram, kProgram);
    return kExitUsage;
}

DisplayFailureGuard::DisplayFailureGuard(int argc, char** argv) {
    g_display = DisplayName(argc, argv);
    g_held = new std::vector<HeldMessage>;
    g_previous = qInstallMessageHandler(HoldOrFail);
}

DisplayFailureGuard::~DisplayFailureGuard() {
    qInstallMessageHandler(g_previous);
    std::vector<HeldMessage>* held = g_held;
    g_held = nullptr;
    // The start went well: what Qt said on the way is said now.
    for (const HeldMessage& message : *held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        if (g_previous != nullptr)
            g_previous(message.type, context, message.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message.text));
    }
    delete held;
}

}  // namespace tamrisk
