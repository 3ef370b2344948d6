// A program that has used the MIDI services ends with its own status and
// its output whole, under Wine too.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "midi/mm/win32/program_exit.h"

namespace tamrisk::mm {
namespace {

struct Ended {
    DWORD status = 0;
    std::string output;
};

// Runs the helper with `argument`, its output through a pipe.
Ended RunHelper(const std::string& argument) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    std::string commandLine = std::string("\"") + TAMRISK_EXIT_HELPER + "\" " + argument;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    Ended ended;
    if (!started) {
        ADD_FAILURE() << "CreateProcess failed: " << ::GetLastError();
        ::CloseHandle(readEnd);
        return ended;
    }
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        ended.output.append(buffer, got);
    }
    ::CloseHandle(readEnd);
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    ::GetExitCodeProcess(process.hProcess, &ended.status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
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
