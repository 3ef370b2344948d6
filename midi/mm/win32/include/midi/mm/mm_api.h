// The MIDI layer on Windows: the system's own multimedia MIDI services,
// under the names the program uses on every system. The constants are the
// system's macros, so code that serves both systems names them unqualified.
#pragma once

// The multimedia header needs the base definitions first.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <string>
#include <vector>

namespace tamrisk::mm {

using ::DWORD;
using ::DWORD_PTR;
using ::HMIDIIN;
using ::HMIDIOUT;
using ::MIDIHDR;
using ::MIDIINCAPSA;
using ::MIDIOUTCAPSA;
using ::MMRESULT;
using ::UINT;
using ::UINT_PTR;
using ::WORD;

using ::midiInAddBuffer;
using ::midiInClose;
using ::midiInGetDevCapsA;
using ::midiInGetErrorTextA;
using ::midiInGetNumDevs;
using ::midiInOpen;
using ::midiInPrepareHeader;
using ::midiInReset;
using ::midiInStart;
using ::midiInStop;
using ::midiInUnprepareHeader;
using ::midiOutGetDevCapsA;
using ::midiOutGetErrorTextA;
using ::midiOutGetNumDevs;
using ::midiOutOpen;
using ::midiOutPrepareHeader;
using ::midiOutReset;
using ::midiOutUnprepareHeader;

// The receiver of a port's notifications: a real window, to which the
// system posts them (CALLBACK_WINDOW); its window procedure hands them on.
class NotificationWindow {
public:
    virtual ~NotificationWindow() = default;
    virtual HWND WindowHandle() const = 0;
};

// With CALLBACK_WINDOW, dwCallback is the window's handle.
inline DWORD_PTR WindowCallback(NotificationWindow& window) {
    return reinterpret_cast<DWORD_PTR>(window.WindowHandle());
}

// What the layer offers beyond the classic set on Linux, as far as Windows
// can tell it.

// The system's own, and besides they note the header sent last on each
// output, for midiOutDrain.
MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiOutClose(HMIDIOUT handle);

// Waits up to `timeoutMs` until the system's driver is done with the header
// sent last on the output (MHDR_DONE), so that a program can exit without
// losing the last frame. MMSYSERR_NOERROR when done or nothing was sent.
MMRESULT midiOutDrain(HMIDIOUT handle, UINT timeoutMs);

// Windows does not tell who else writes to a device: `names` comes back
// empty. MMSYSERR_BADDEVICEID for a number that names no output.
MMRESULT midiOutGetOtherWriters(UINT deviceId, std::vector<std::string>& names);

// Ours, in the program's own range of window messages: the device lists
// changed (see midiWatchPorts).
inline constexpr UINT MM_PORTSCHANGED = WM_APP + 0x3D0;

// From now on posts MM_PORTSCHANGED (wParam and lParam 0) to `window`
// whenever the system's device lists differ from the last look at them,
// taken every second; a burst of changes may post several. One window at a
// time; nullptr stops the posts and returns once none can still be made.
void midiWatchPorts(NotificationWindow* window);

}  // namespace tamrisk::mm
