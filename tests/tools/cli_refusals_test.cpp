// What the command line refuses, and the --list text when an unreadable
// device makes list positions and device numbers differ.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/flash_cli/cli_arguments.h"
#include "tools/flash_cli/port_choice.h"
#include "tools/flash_cli/port_listing.h"

// Checks refusals at two levels: the parser and the port matching are called directly, and the
// built program is started as a child process for its exit code. The port list's text is compared
// as well, with list positions and device numbers that differ. The declaration gives access to the
// process environment, which RunCli filters before it hands it to the child.
extern char** environ;

namespace tamrisk::cli {
namespace {

TEST(CliRefusals, RetriesUpTo1000) {
    EXPECT_EQ(ParseCliArguments(
                  std::vector<std::string>{"tamrisk-flash-cli", "--retries", "1000", "a.vtr"})
                  .retries,
              1000);
    // The numbers are one past the limit, 2^32 + 1, which would turn into 1 if cut to 32 bits, and
    // one too large for 64 bits. The range must therefore be judged before the value is narrowed.
    for (const char* n : {"1001", "4294967297", "99999999999999999999"}) {
        const CliArguments a = ParseCliArguments(
            std::vector<std::string>{"tamrisk-flash-cli", "--retries", n, "a.vtr"});
        EXPECT_EQ(a.action, CliArguments::Action::Error) << n;
        EXPECT_NE(a.error.find("0 to 1000"), std::string::npos) << a.error;
    }
}

TEST(CliRefusals, APortNumberOfTenOrMoreDigitsIsNoDeviceNumber) {
    const std::vector<std::string> names = {"Midi Through Port-0", "Tamrisk Simulator:midi_out"};
    const std::vector<std::int32_t> devices = {0, 1};
    // 4294967296 is 2^32 and would wrap to 0, a device that exists here; the refusal must repeat
    // the number as typed.
    for (const char* portArg : {"999999999", "1234567890", "4294967296", "99999999999999999999"}) {
        const PortChoice choice = ChoosePort(portArg, names, devices, "input");
        EXPECT_FALSE(choice.Ok()) << portArg;
        EXPECT_EQ(choice.device, -1) << portArg;
        EXPECT_NE(choice.error.find(portArg), std::string::npos) << choice.error;
    }
}

// The shipped program: usage errors end with exit code 2 before any port
// is opened (no MIDI service is needed for that).
int RunCli(std::vector<std::string> args) {
    // The path serves as the first argument and as the program to start; posix_spawn does not
    // search PATH.
    args.insert(args.begin(), TAMRISK_FLASH_CLI);
    std::vector<char*> argv;
    // The pointers reach into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // These settings keep JACK from starting a server and name one after this process. Inherited
    // JACK_ entries are left out below so that they can't contradict them.
    std::vector<std::string> env = {
        "JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER=tamrisk-nobody-" + std::to_string(getpid())};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("JACK_", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp;
    // Taken only once env is complete, since a growing vector moves its strings.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With the null device as input, a read meets the end of input at once instead of waiting.
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // -1 stands for a failed start or a death by signal; no exit code can equal it.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CliRefusals, TheProgramExitsTwo) {
    EXPECT_EQ(RunCli({"--retries", "1001", "fw.vtr"}), 2);
    EXPECT_EQ(RunCli({"--in", "12345678901", "fw.vtr"}), 2);
    EXPECT_EQ(RunCli({"--out", "1234567890", "fw.vtr"}), 2);
}

TEST(PortListing, TheDefaultIsMarkedByListPosition) {
    MidiPortList list;
    // Device 1 could not be read: the third entry is device 3.
    list.inputNames = {"Midi Through Port-0", "Tamrisk Simulator:midi_out", "USB MIDI Interface"};
    list.inputDevices = {0, 2, 3};
    // A position, not a device number: position 2 is device 3. Read as a device number it would
    // mark the simulator.
    list.defaultInput = 2;
    list.outputNames = {"Midi Through Port-0", "USB MIDI Interface"};
    list.outputDevices = {0, 2};
    list.defaultOutput = 1;
    EXPECT_EQ(FormatPortList(list),
              "MIDI inputs (device to computer):\n"
              "   0  Midi Through Port-0\n"
              "   2  Tamrisk Simulator:midi_out\n"
              "   3  USB MIDI Interface  (default)\n"
              "MIDI outputs (computer to device):\n"
              "   0  Midi Through Port-0\n"
              "   2  USB MIDI Interface  (default)\n");
}

}  // namespace
}  // namespace tamrisk::cli
