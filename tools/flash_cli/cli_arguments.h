// The command line of tamrisk-flash-cli.
#pragma once

#include <string>
#include <vector>

namespace tamrisk::cli {

struct CliArguments {
    enum class Action { Flash, Probe, List, Info, Help, Version, Error };
    Action action = Action::Flash;
    std::string error;  // for Action::Error

    // Texts from the command line are its bytes as given (file names in the
    // local 8-bit encoding, whatever it is), so any name a shell can pass
    // opens and prints as it was typed.
    std::string file;             // to flash, to describe with --info, to compare with --probe
    std::string inPort, outPort;  // empty: the default choice
    bool inGiven = false, outGiven = false;
    int retries = 0;        // answers to the time-out prompt without a terminal
    std::string tracePath;  // empty: no trace; "-": standard error
    bool json = false;      // one JSON object per line in place of the text
    bool verbose = false;   // plain output: every status text
    bool wait = false;      // wait for the ports to appear
    int waitSeconds = -1;   // at most so long; -1: for ever
};

// `argv` includes the program name first; its bytes are kept unchanged.
CliArguments ParseCliArguments(const std::vector<std::string>& argv);
std::string CliUsage();

}  // namespace tamrisk::cli
