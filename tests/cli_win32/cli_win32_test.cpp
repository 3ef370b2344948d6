// tamrisk-flash-cli.exe run as a program: what it prints and how it ends,
// where no MIDI device is needed.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/firmware_builder.h"

namespace {

// What one run leaves behind: the exit code and the full text of both output streams, filled in by
// RunCli. A process that never started leaves status at 0, the same as success, so it is the
// failure RunCli records that makes such a test fail.
struct Ended {
    DWORD status = 0;
    std::string out, err;
};

std::string TempName() {
    char folder[MAX_PATH];
    char name[MAX_PATH];
    // With 0 as its number, GetTempFileNameA picks an unused name and creates the empty file,
    // which reserves the name. Whoever asks for a name therefore owns a file on disk as well.
    if (::GetTempPathA(MAX_PATH, folder) == 0 || ::GetTempFileNameA(folder, "tam", 0, name) == 0) {
        ADD_FAILURE() << "no temporary file: " << ::GetLastError();
        return {};
    }
    return name;
}

std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    // Binary mode keeps carriage returns as they were written, which the check for '\r' in the
    // help text depends on. A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

HANDLE Inherited(const std::string& name) {
    // The TRUE marks the handle as inheritable. The child gets it only if CreateProcessA is also
    // told to pass handles on, so both settings are needed.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

// Runs the flasher with `arguments` (each quoted), standard output and
// error into files: waiting for the process is bounded, reading a pipe to
// its end is not. Standard input is the null device, as in a script.
Ended RunCli(const std::vector<std::string>& arguments) {
    Ended ended;
    const std::string outName = TempName(), errName = TempName();
    const HANDLE out = Inherited(outName), err = Inherited(errName);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // NUL reads as end of file at once, so a flasher that asked a question would get no answer
    // rather than wait for a keyboard.
    const HANDLE in = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below are ignored and the output never reaches the
    // files.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    // No application name is given to CreateProcessA, so it takes the program from the first word
    // here. The quotes keep a path with spaces in one piece.
    std::string commandLine = std::string("\"") + TAMRISK_FLASH_CLI + "\"";
    // {"--in", "0"} becomes "--in" "0" after the program. Nothing is escaped, so an argument must
    // not contain a quote or end in a backslash. An empty list adds nothing.
    for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process);
    // The child holds its own copies by now, and these are closed whether or not it started. Kept
    // open, they would leak with each run and stand in the way of deleting the files.
    for (HANDLE h : {in, out, err}) ::CloseHandle(h);
    if (!started) {
        ADD_FAILURE() << "CreateProcess failed: " << ::GetLastError();
    } else {
        // Two minutes at most. A flasher that hangs is killed and waited for once more, so that
        // the exit code read afterwards is final and not STILL_ACTIVE.
        if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the flasher did not end";
            ::TerminateProcess(process.hProcess, 255);
            ::WaitForSingleObject(process.hProcess, 10000);
        }
        ::GetExitCodeProcess(process.hProcess, &ended.status);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
    }
    // Read only once the process has ended, when all it wrote is in the files.
    ended.out = ReadAll(outName);
    ended.err = ReadAll(errName);
    ::DeleteFileA(outName.c_str());
    ::DeleteFileA(errName.c_str());
    return ended;
}

// A processor firmware file: its 32-byte header, then `payload` bytes.
std::string WriteFirmware(std::size_t payload) {
    const std::string name = TempName();
    // The builder takes the size of the whole file, so a payload of 200 makes 232 bytes. The
    // caller deletes the file.
    tamrisk::testing::FirmwareBuilder(32 + payload)
        .Identity(tamrisk::testing::kMainCpuIdentity)
        .InitCommand(0x01)
        .CircuitType(0x00)
        .Fill(0x5A)
        .WriteTo(name);
    return name;
}

TEST(CliOnWindows, HelpAndVersion) {
    const Ended help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0u) << help.err;
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the usage line. The same form is used for the other openings checked below.
    EXPECT_EQ(help.out.rfind("Usage: tamrisk-flash-cli [--in PORT]", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\n4 cancelled or timed out; 5 a send"), std::string::npos);
    // The bytes as on Linux: no line end doubled on the way out.
    EXPECT_EQ(help.out.find('\r'), std::string::npos);

    const Ended version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0u);
    // The literals are joined at compile time, so TAMRISK_VERSION must itself be a string literal.
    // The whole output is compared: one extra line would fail.
    EXPECT_EQ(version.out, "tamrisk-flash-cli " TAMRISK_VERSION "\n");
}

TEST(CliOnWindows, InfoOfAFileAndOfOneThatIsNotThere) {
    const std::string firmware = WriteFirmware(200);
    const Ended info = RunCli({"--info", firmware});
    EXPECT_EQ(info.status, 0u) << info.err;
    EXPECT_NE(info.out.find("processor firmware (MAIN CPU)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(firmware), std::string::npos) << info.out;
    ::DeleteFileA(firmware.c_str());

    // Built on a name that was reserved a moment ago, so it is very unlikely to belong to a file.
    const std::string missing = firmware + "-gone.vtr";
    // Asking for information and starting a download must report a missing file alike, with exit
    // code 1 and the full name.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--info", missing}, std::vector<std::string>{missing}}) {
        const Ended ended = RunCli(args);
        EXPECT_EQ(ended.status, 1u) << args[0];
        EXPECT_NE(ended.err.find("Could not open " + missing), std::string::npos) << ended.err;
    }
}

TEST(CliOnWindows, ListWithoutDevices) {
    const Ended list = RunCli({"--list"});
    EXPECT_EQ(list.status, 0u) << list.err;
    // The headings are printed even when there is nothing to list beneath them, and an empty list
    // still counts as success.
    EXPECT_EQ(list.out.rfind("MIDI services:\n", 0), 0u) << list.out;
    EXPECT_NE(list.out.find("MIDI inputs (device to computer):\n"), std::string::npos);
    EXPECT_NE(list.out.find("MIDI outputs (computer to device):\n"), std::string::npos);
}

// Wine on a machine without sound devices lists no MIDI device: the flasher
// says what a Windows user can check, nothing of the Linux services.
TEST(CliOnWindows, NoPortsAtAllNamesWhatWindowsNeeds) {
    const std::string firmware = WriteFirmware(64);
    // A download with no port named, one with an input number and a probe must all give the same
    // advice. Only a status other than 0 is asked for, as the exact code is not the point here.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{firmware}, std::vector<std::string>{"--in", "0", firmware},
          std::vector<std::string>{"--probe"}}) {
        const Ended ended = RunCli(args);
        EXPECT_NE(ended.status, 0u) << args[0];
        EXPECT_NE(ended.err.find("tamrisk-flash-cli: no MIDI input ports: is a MIDI interface "
                                 "plugged in, and its driver installed?\n"),
                  std::string::npos)
            << ended.err;
        // Wine's own sound library may write to the same stream ("ALSA lib
        // ..."): the flasher's lines are the others.
        std::istringstream lines(ended.err);
        // Checked line by line so that a line of the sound library can be passed over without
        // hiding a Linux word in one of the flasher's own.
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("ALSA lib ", 0) == 0) continue;
            for (const char* linux : {"JACK", "ALSA", "PipeWire", "sequencer"}) {
                EXPECT_EQ(line.find(linux), std::string::npos) << line;
            }
        }
    }
    const Ended list = RunCli({"--list"});
    // Standard output needs no such filter, since the library's messages go to the error stream.
    EXPECT_EQ(list.out.find("JACK"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("ALSA"), std::string::npos) << list.out;
    ::DeleteFileA(firmware.c_str());
}

TEST(CliOnWindows, UsageErrorsEndWithTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // No test creates a.vtr. Status 2 instead of 1 therefore also shows that the arguments are
    // judged before any file is opened.
    const std::vector<Case> cases = {
        {{}, "no firmware file given"},
        {{"--bogus", "a.vtr"}, "unknown option: --bogus"},
        {{"--in"}, "option needs a value: --in"},
        {{"--list=3"}, "option takes no value: --list=3"},
        {{"--list", "a.vtr"}, "--list takes no file and no other option"},
        {{"--retries", "x", "a.vtr"}, "--retries: not a number from 0 to 1000: x"},
        {{"--json", "--verbose", "a.vtr"}, "--json and --verbose exclude each other"},
    };
    for (const Case& c : cases) {
        const Ended ended = RunCli(c.args);
        EXPECT_EQ(ended.status, 2u) << c.error;
        // The newline straight after the message pins its end: "option needs a value: --in"
        // followed by more text would not match.
        EXPECT_NE(ended.err.find(std::string("tamrisk-flash-cli: ") + c.error +
                                 "\n"
                                 "Try 'tamrisk-flash-cli --help'.\n"),
                  std::string::npos)
            << ended.err;
        // A script reading standard output must not take an error for a result.
        EXPECT_EQ(ended.out, "");
    }
}

TEST(CliOnWindows, JsonEndsWithItsExitEvent) {
    const std::string missing = TempName() + "-gone.vtr";
    const Ended ended = RunCli({"--json", missing});
    EXPECT_EQ(ended.status, 1u) << ended.err;
    // The search is for raw text, so it also fixes the order of the keys and the absence of
    // spaces. No download began, hence 0 frames, yet the exit event still goes to standard output.
    EXPECT_NE(ended.out.find("\"code\":1,\"event\":\"exit\",\"frames_sent\":0,"), std::string::npos)
        << ended.out;
}

}  // namespace
