#include "midi/mm/win32/program_exit.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "trace/trace_texts.h"

namespace tamrisk::mm {

bool RunningUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void ExitProgram(int status) {
    std::fflush(nullptr);
    const std::string last = trace_texts::EndingWithStatus(status) + "\n";
    ::OutputDebugStringA(last.c_str());
    if (RunningUnderWine()) {
        // Wine's TerminateProcess ends the process's other threads by
        // unwinding them. Its MIDI driver's notification thread, caught
        // still handing over the messages of ports just closed, can crash in
        // that unwinding and take the status with it; a moment lets it go
        // back to its wait first.
        constexpr DWORD kDriverSettleMs = 250;
        ::Sleep(kDriverSettleMs);
        ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    }
    std::exit(status);
}

}  // namespace tamrisk::mm
