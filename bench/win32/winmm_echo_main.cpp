// tamrisk-bench-winmm-echo: the bare echo round trip on the Windows
// multimedia MIDI API, with nothing of the program's own between.
//
//   tamrisk-bench-winmm-echo list                     the input and output devices
//   tamrisk-bench-winmm-echo answer IN OUT            answers every SysEx from IN on OUT
//   tamrisk-bench-winmm-echo ping IN OUT COUNT        COUNT round trips; prints the rate
//
// IN and OUT are a device's number or its name. `ping` sends a 138-byte
// SysEx with midiOutLongMsg, as a block frame is, and waits for the next
// whole SysEx on IN before it sends the next, as the flasher does: a
// device's 10-byte reply or the frame itself back through a loopback port.
// `answer` replies with the device's 10-byte acknowledgement from the
// window procedure that got the frame. Both take their notifications as
// window messages (CALLBACK_WINDOW) on a message-only window, as the
// program does.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "midi/mm/win32/program_exit.h"

namespace {

constexpr std::size_t kFrameSize = 138;
constexpr std::size_t kBufferSize = 512;
constexpr int kBuffers = 4;

volatile LONG g_stop = 0;
BOOL WINAPI OnConsoleEvent(DWORD) {
    InterlockedExchange(&g_stop, 1);
    return TRUE;
}

int Usage() {
    std::fputs(
        "Usage: tamrisk-bench-winmm-echo list\n"
        "       tamrisk-bench-winmm-echo answer IN OUT\n"
        "       tamrisk-bench-winmm-echo ping IN OUT COUNT\n",
        stderr);
    return 2;
}

// A device by its number, or the first whose name is `which`.
template <typename Caps, typename GetCaps>
bool FindDevice(const std::string& which, UINT count, GetCaps getCaps, UINT& id) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(which.c_str(), &end, 10);
    if (!which.empty() && *end == '\0') {
        id = static_cast<UINT>(number);
        return number < count;
    }
    for (UINT i = 0; i < count; ++i) {
        Caps caps{};
        if (getCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR && which == caps.szPname) {
            id = i;
            return true;
        }
    }
    return false;
}

int List() {
    const UINT inputs = midiInGetNumDevs();
    const UINT outputs = midiOutGetNumDevs();
    for (UINT i = 0; i < inputs; ++i) {
        MIDIINCAPSA caps{};
        if (midiInGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
            std::printf("in %u: %s\n", i, caps.szPname);
    }
    for (UINT i = 0; i < outputs; ++i) {
        MIDIOUTCAPSA caps{};
        if (midiOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
            std::printf("out %u: %s\n", i, caps.szPname);
    }
    return 0;
}

// One input and one output with their buffers, the notifications posted to
// a message-only window of this thread.
class EchoPorts {
public:
    bool Open(const std::string& in, const std::string& out) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "TamriskBenchEcho";
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, nullptr);
        UINT inId = 0;
        UINT outId = 0;
        if (window_ == nullptr) return Fail("cannot make the message window");
        if (!FindDevice<MIDIINCAPSA>(in, midiInGetNumDevs(), midiInGetDevCapsA, inId))
            return Fail("no MIDI input " + in);
        if (!FindDevice<MIDIOUTCAPSA>(out, midiOutGetNumDevs(), midiOutGetDevCapsA, outId))
            return Fail("no MIDI output " + out);
        const auto callback = reinterpret_cast<DWORD_PTR>(window_);
        if (midiInOpen(&in_, inId, callback, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
            in_ = nullptr;
            return Fail("cannot open the MIDI input " + in);
        }
        if (midiOutOpen(&out_, outId, callback, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
            out_ = nullptr;
            return Fail("cannot open the MIDI output " + out);
        }
        for (int i = 0; i < kBuffers; ++i) {
            inHeaders_[i].lpData = inBytes_[i];
            inHeaders_[i].dwBufferLength = kBufferSize;
            if (midiInPrepareHeader(in_, &inHeaders_[i], sizeof(MIDIHDR)) != MMSYSERR_NOERROR ||
                midiInAddBuffer(in_, &inHeaders_[i], sizeof(MIDIHDR)) != MMSYSERR_NOERROR)
                return Fail("cannot give the MIDI input its buffers");
        }
        if (midiInStart(in_) != MMSYSERR_NOERROR) return Fail("cannot start the MIDI input");
        return true;
    }

    // Everything given back before the end: the buffers, both handles, the
    // window.
    ~EchoPorts() {
        if (out_ != nullptr) {
            midiOutReset(out_);
            if (outPrepared_) midiOutUnprepareHeader(out_, &outHeader_, sizeof(MIDIHDR));
            midiOutClose(out_);
        }
        if (in_ != nullptr) {
            midiInStop(in_);
            midiInReset(in_);
            for (auto& header : inHeaders_)
                if (header.dwFlags & MHDR_PREPARED)
                    midiInUnprepareHeader(in_, &header, sizeof(MIDIHDR));
            midiInClose(in_);
        }
        if (window_ != nullptr) DestroyWindow(window_);
    }

    // Sends `bytes` as one long message; the header is free again once the
    // system posts MOM_DONE.
    bool Send(const std::uint8_t* bytes, std::size_t count) {
        if (outPrepared_) {
            midiOutUnprepareHeader(out_, &outHeader_, sizeof(MIDIHDR));
            outPrepared_ = false;
        }
        std::memcpy(outBytes_, bytes, count);
        outHeader_ = MIDIHDR{};
        outHeader_.lpData = outBytes_;
        outHeader_.dwBufferLength = static_cast<DWORD>(count);
        if (midiOutPrepareHeader(out_, &outHeader_, sizeof(MIDIHDR)) != MMSYSERR_NOERROR)
            return false;
        outPrepared_ = true;
        return midiOutLongMsg(out_, &outHeader_, sizeof(MIDIHDR)) == MMSYSERR_NOERROR;
    }

    // Pumps the thread's messages until a whole SysEx came in (its length
    // in `length`), the time ran out, or a console event asked to stop.
    bool Receive(DWORD timeoutMs, std::size_t& length) {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        for (;;) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == MM_MIM_LONGDATA) {
                    auto* header = reinterpret_cast<MIDIHDR*>(message.lParam);
                    const DWORD got = header->dwBytesRecorded;
                    const bool whole =
                        got > 0 && static_cast<std::uint8_t>(header->lpData[got - 1]) == 0xF7;
                    length = got;
                    // A buffer given back at the reset carries nothing more.
                    if (got > 0) midiInAddBuffer(in_, header, sizeof(MIDIHDR));
                    if (whole) return true;
                } else {
                    DispatchMessageA(&message);
                }
            }
            if (g_stop) return false;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                      QS_ALLINPUT);
        }
    }

private:
    bool Fail(const std::string& what) {
        std::fprintf(stderr, "tamrisk-bench-winmm-echo: %s\n", what.c_str());
        return false;
    }

    HWND window_ = nullptr;
    HMIDIIN in_ = nullptr;
    HMIDIOUT out_ = nullptr;
    MIDIHDR inHeaders_[kBuffers]{};
    char inBytes_[kBuffers][kBufferSize]{};
    MIDIHDR outHeader_{};
    bool outPrepared_ = false;
    char outBytes_[kBufferSize]{};
};

int Answer(const std::string& in, const std::string& out) {
    EchoPorts ports;
    if (!ports.Open(in, out)) return 1;
    std::printf("ready as %s\n", in.c_str());
    std::fflush(stdout);
    const std::uint8_t reply[10] = {0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x0F, 0xF7};
    std::size_t length = 0;
    while (!g_stop) {
        if (ports.Receive(100, length)) ports.Send(reply, sizeof reply);
    }
    return 0;
}

int Ping(const std::string& in, const std::string& out, long count) {
    EchoPorts ports;
    if (!ports.Open(in, out)) return 1;
    std::uint8_t block[kFrameSize];
    block[0] = 0xF0;
    std::memset(block + 1, 0x0F, sizeof block - 2);
    block[sizeof block - 1] = 0xF7;
    std::size_t length = 0;
    auto trip = [&](DWORD timeoutMs) {
        return ports.Send(block, sizeof block) && ports.Receive(timeoutMs, length);
    };
    if (!trip(5000)) {
        std::fprintf(stderr, "tamrisk-bench-winmm-echo: no answer on %s\n", in.c_str());
        return 1;
    }
    std::printf("first answer: %zu bytes\n", length);
    for (int i = 0; i < 7; ++i) {
        if (!trip(5000)) {
            std::fprintf(stderr, "tamrisk-bench-winmm-echo: no answer on %s\n", in.c_str());
            return 1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        if (!trip(5000)) {
            std::fprintf(stderr, "tamrisk-bench-winmm-echo: trip %ld unanswered\n", i + 1);
            return 1;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld round trips in %.6f s: %.2f/s\n", count, seconds, count / seconds);
    return 0;
}

int Run(int argc, char** argv) {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) return List();
    if (argc == 4 && std::strcmp(argv[1], "answer") == 0) return Answer(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "ping") == 0) {
        char* end = nullptr;
        const long count = std::strtol(argv[4], &end, 10);
        if (end == argv[4] || *end != '\0' || count <= 0) return Usage();
        return Ping(argv[2], argv[3], count);
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    tamrisk::mm::ExitProgram(Run(argc, argv));
}
