// The command line of tamrisk-flash-cli.
#pragma once

#include <QStringList>
#include <string>

namespace tamrisk::cli {

struct CliArguments {
    enum class Action { Flash, List, Info, Help, Version, Error };
    Action action = Action::Flash;
    std::string error;  // for Action::Error

    std::string file;  // to flash, or to describe with --info
    std::string inPort, outPort;  // empty: the default choice
    bool inGiven = false, outGiven = false;
    int retries = 0;  // answers to the time-out prompt without a terminal
    std::string tracePath;  // empty: no trace; "-": standard error
};

// `args` includes the program name first.
CliArguments ParseCliArguments(const QStringList& args);
std::string CliUsage();

}  // namespace tamrisk::cli
