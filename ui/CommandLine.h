// The window program's command line: --help and --version, Qt's own options,
// and a clear line instead of Qt's abort when no display can be opened.
#pragma once

#include <QApplication>
#include <memory>
#include <optional>
#include <string>

namespace tamrisk {

inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDisplay = 1;

std::string WindowUsage();

// Before the application object exists (no display needed): --help and
// --version print and give 0; anything else gives no value.
std::optional<int> HandleInformationArguments(int argc, char** argv);

// What the program's own arguments ask for.
struct WindowArguments {
    std::string trace;  // --trace FILE, else $TAMRISK_TRACE; empty: the default
    std::string file;   // the firmware file to select at start, as given
};

// After the application object took Qt's own options out of argv: reads
// --trace FILE and at most one firmware file. Anything else is a usage
// error: printed to standard error, `exitCode` set to 2.
WindowArguments ParseWindowArguments(int argc, char** argv, int& exitCode);

// Creates the application object; with no display to open, prints one line
// naming the display and ends the program with status 1.
template <typename Application>
std::unique_ptr<Application> CreateApplicationOrExit(int& argc, char** argv);

// The guard behind CreateApplicationOrExit: while it lives, Qt's fatal
// message ends the program with that line and other messages wait.
class DisplayFailureGuard {
public:
    DisplayFailureGuard(int argc, char** argv);
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard&) = delete;
    DisplayFailureGuard& operator=(const DisplayFailureGuard&) = delete;
};

template <typename Application>
std::unique_ptr<Application> CreateApplicationOrExit(int& argc, char** argv) {
    DisplayFailureGuard guard(argc, argv);
    return std::make_unique<Application>(argc, argv);
}

}  // namespace tamrisk
