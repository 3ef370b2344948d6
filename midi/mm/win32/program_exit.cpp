#include "midi/mm/win32/program_exit.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace tamrisk::mm {

bool RunningUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void ExitProgram(int status) {
    std::fflush(nullptr);
    if (RunningUnderWine()) {
        ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    }
    std::exit(status);
}

}  // namespace tamrisk::mm
