// A program that has used the MIDI services ends with its own status and
// its output whole, under Wine too.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "midi/mm/win32/program_exit.h"

namespace tamrisk::mm {
namespace {

struct Ended {
    DWORD status = 0;
    std::string output;
};

// Runs the helper with `argument`, its output into a file: waiting for the
// end of the process is bounded, where reading a pipe to its end is not.
Ended RunHelper(const std::string& argument) {
    Ended ended;
    char folder[MAX_PATH];
    char outputName[MAX_PATH];
    if (::GetTempPathA(MAX_PATH, folder) == 0 ||
        ::GetTempFileNameA(folder, "tam", 0, outputName) == 0) {
        ADD_FAILURE() << "no temporary file: " << ::GetLastError();
        return ended;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = ::CreateFileA(outputName, GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    EXPECT_NE(output, INVALID_HANDLE_VALUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    std::string commandLine = std::string("\"") + TAMRISK_EXIT_HELPER + "\" " + argument;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process);
    ::CloseHandle(output);
    if (!started) {
        ADD_FAILURE() << "CreateProcess failed: " << ::GetLastError();
    } else {
        if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the helper did not end";
            ::TerminateProcess(process.hProcess, 255);
            ::WaitForSingleObject(process.hProcess, 10000);
        }
        ::GetExitCodeProcess(process.hProcess, &ended.status);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
    }
    std::ifstream in(outputName, std::ios::binary);
    ended.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    in.close();
    ::DeleteFileA(outputName);
    return ended;
}

TEST(ExitProgram, EndsWithTheStatusGivenAndTheOutputWhole) {
    for (int status : {0, 1, 3, 130}) {
        const Ended ended = RunHelper(std::to_string(status));
        EXPECT_EQ(ended.status, static_cast<DWORD>(status));
        EXPECT_EQ(ended.output.rfind("inputs ", 0), 0u) << ended.output;
        EXPECT_NE(ended.output.find('\n'), std::string::npos) << ended.output;
    }
}

}  // namespace
}  // namespace tamrisk::mm
