// tamrisk-wine-desktop: holds Wine's desktop open for a whole test run.
//
// Wine starts its desktop process (explorer /desktop) for the first window
// a process makes, and ends it a second after the last program that used
// it. Every test program would otherwise wait for a new one, and on a busy
// machine Wine gives up on it before it is up: the test's window cannot be
// made. This program makes a message-only window, so that the desktop is
// there, says "ready", and keeps it until its standard input ends.
#include <windows.h>

#include <cstdio>

int main() {
    // The desktop may take Wine longer than one window's wait on a busy
    // machine: asked again, for up to two minutes.
    HWND window = nullptr;
    for (int attempt = 0; attempt < 120 && window == nullptr; ++attempt) {
        if (attempt > 0) ::Sleep(1000);
        window = ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   ::GetModuleHandleA(nullptr), nullptr);
    }
    if (window == nullptr) {
        std::fprintf(stderr, "tamrisk-wine-desktop: no desktop: error %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char bytes[64];
    DWORD count = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), bytes, sizeof bytes, &count, nullptr) &&
           count > 0) {
    }
    ::DestroyWindow(window);
    return 0;
}
