// The program: its three windows made once at start, the main one shown,
// and the system's message loop until the user quits.
// The system's headers that build on windows.h come after it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "engine/setup_failure.h"
#include "gauge.h"
#include "main_dialog.h"
#include "midi/mm/win32/program_exit.h"

namespace {

// The first argument, a firmware file to select, in the system's code page.
std::string FileArgument() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::string file;
    if (arguments != nullptr && count > 1) {
        const int length =
            ::WideCharToMultiByte(CP_ACP, 0, arguments[1], -1, nullptr, 0, nullptr, nullptr);
        if (length > 1) {
            file.resize(static_cast<std::size_t>(length));
            ::WideCharToMultiByte(CP_ACP, 0, arguments[1], -1, file.data(), length, nullptr,
                                  nullptr);
            file.resize(static_cast<std::size_t>(length - 1));
        }
    }
    ::LocalFree(arguments);
    return file;
}

int Run(HINSTANCE instance) {
    using namespace tamrisk;
    TMainDialog main(instance);

    ::ShowWindow(main.Handle(), SW_SHOW);
    const std::string file = FileArgument();
    if (!file.empty()) main.OpenFromOutside(file);

    MSG message{};
    BOOL got = 0;
    while ((got = ::GetMessageA(&message, nullptr, 0, 0)) > 0) {
        if (::IsDialogMessageA(main.Handle(), &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    tamrisk::RegisterGaugeClass(instance);
    int status = 1;
    try {
        status = Run(instance);
    } catch (const std::exception& failure) {
        ::MessageBoxA(nullptr, failure.what(), "Tamrisk", MB_OK | MB_ICONSTOP);
    }
    ::CoUninitialize();
    tamrisk::mm::ExitProgram(status);
}
