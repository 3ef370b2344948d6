// Our MIDI layer: the operations, records, result codes and notifications
// the program relies on, backed by the ALSA sequencer, JACK and (for tests)
// an in-process loopback. Result codes keep the usual meaning: 0 is success,
// anything else an error whose text comes from mm*GetErrorTextA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamrisk::mm {

using MMRESULT = std::uint32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;        // unspecified failure
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;  // no device with that number
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;   // the MIDI service is not running
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;    // the port is in use
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;  // not an open port
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;     // the backend is gone
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;  // no text for that code
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MIDIERR_UNPREPARED = 64;    // header not prepared
inline constexpr MMRESULT MIDIERR_STILLPLAYING = 65;  // buffer still queued
inline constexpr MMRESULT MIDIERR_NOTREADY = 67;      // output cannot take more now
inline constexpr MMRESULT MIDIERR_NODEVICE = 68;      // the port has disappeared

inline constexpr WORD MOD_MIDIPORT = 1;  // hardware port
inline constexpr WORD MOD_SYNTH = 2;
inline constexpr WORD MOD_SQSYNTH = 3;
inline constexpr WORD MOD_FMSYNTH = 4;
inline constexpr WORD MOD_MAPPER = 5;
inline constexpr WORD MOD_WAVETABLE = 6;
inline constexpr WORD MOD_SWSYNTH = 7;  // software port (other programs, Midi Through)

inline constexpr DWORD CALLBACK_WINDOW = 0x10000;

// Notifications, posted to the window named at open.
inline constexpr UINT MM_MIM_OPEN = 0x3C1;
inline constexpr UINT MM_MIM_CLOSE = 0x3C2;
inline constexpr UINT MM_MIM_DATA = 0x3C3;
inline constexpr UINT MM_MIM_LONGDATA = 0x3C4;
inline constexpr UINT MM_MIM_ERROR = 0x3C5;
inline constexpr UINT MM_MIM_LONGERROR = 0x3C6;
inline constexpr UINT MM_MOM_OPEN = 0x3C7;
inline constexpr UINT MM_MOM_CLOSE = 0x3C8;
inline constexpr UINT MM_MOM_DONE = 0x3C9;
inline constexpr UINT MM_MOM_POSITIONCB = 0x3CA;
inline constexpr UINT MM_MCISIGNAL = 0x3CB;
inline constexpr UINT MM_MIM_MOREDATA = 0x3CC;
// Ours: a port of some service appeared or went (see midiWatchPorts).
inline constexpr UINT MM_PORTSCHANGED = 0x3D0;

inline constexpr DWORD MHDR_DONE = 0x1;
inline constexpr DWORD MHDR_PREPARED = 0x2;
inline constexpr DWORD MHDR_INQUEUE = 0x4;

// Longer than the classic 32 bytes: the longest JACK port name ("client:port",
// 320 bytes with its zero) and every ALSA one ("client:port", at most 64 + 1
// + 64) fit whole.
inline constexpr UINT MAXPNAMELEN = 320;
inline constexpr UINT MAXERRORLENGTH = 129;

struct MIDIHDR {
    char* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesRecorded = 0;
    DWORD_PTR dwUser = 0;
    DWORD dwFlags = 0;
    MIDIHDR* lpNext = nullptr;  // the layer's own
    DWORD_PTR reserved = 0;
};

struct MIDIINCAPSA {
    WORD wMid = 0;
    WORD wPid = 0;
    DWORD vDriverVersion = 0;
    char szPname[MAXPNAMELEN] = {};
    DWORD dwSupport = 0;
};

struct MIDIOUTCAPSA {
    WORD wMid = 0;
    WORD wPid = 0;
    DWORD vDriverVersion = 0;
    char szPname[MAXPNAMELEN] = {};
    WORD wTechnology = 0;
    WORD wVoices = 0;
    WORD wNotes = 0;
    WORD wChannelMask = 0;
    DWORD dwSupport = 0;
};
using MIDIINCAPS = MIDIINCAPSA;
using MIDIOUTCAPS = MIDIOUTCAPSA;

struct MidiInPort;
struct MidiOutPort;
using HMIDIIN = MidiInPort*;
using HMIDIOUT = MidiOutPort*;

// The receiver of a port's notifications (the "window"). The layer calls it
// from any of its threads, never from a real-time thread and never from
// inside a layer call made by the receiver's own thread; it must queue the
// notification and deliver it later on its UI thread.
class NotificationWindow {
public:
    virtual ~NotificationWindow() = default;
    virtual void PostNotification(UINT message, DWORD_PTR handle, DWORD_PTR param) = 0;
};

// With CALLBACK_WINDOW, dwCallback is a NotificationWindow*: what
// WindowCallback gives.
inline DWORD_PTR WindowCallback(NotificationWindow& window) {
    return reinterpret_cast<DWORD_PTR>(&window);
}

UINT midiInGetNumDevs();
MMRESULT midiInGetDevCapsA(UINT_PTR deviceId, MIDIINCAPSA* caps, UINT capsSize);
UINT midiOutGetNumDevs();
MMRESULT midiOutGetDevCapsA(UINT_PTR deviceId, MIDIOUTCAPSA* caps, UINT capsSize);

// Only CALLBACK_WINDOW is offered (else MMSYSERR_INVALFLAG); a number that
// names no device, -1 included, gives MMSYSERR_BADDEVICEID.
MMRESULT midiInOpen(HMIDIIN* handle, UINT deviceId, DWORD_PTR dwCallback, DWORD_PTR instance,
                    DWORD flags);
MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, UINT headerSize);
// Queued buffers are filled in order with SysEx bytes. A buffer goes back as
// MM_MIM_LONGDATA when its F7 arrives or when it is full (a long message
// goes on in the next one), as MM_MIM_LONGERROR when a status byte cuts the
// message short or part of it found no buffer. Short messages come as
// MM_MIM_DATA, bytes that make no message as MM_MIM_ERROR.
MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiInStart(HMIDIIN handle);
// Stops input and hands every queued buffer back as MM_MIM_LONGDATA, in
// order, each with what it holds (nothing, unless a message was arriving).
MMRESULT midiInReset(HMIDIIN handle);
// Buffers still queued are handed back as by midiInReset first, so that no
// buffer is written after the port is closed.
MMRESULT midiInClose(HMIDIIN handle);

MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR dwCallback, DWORD_PTR instance,
                     DWORD flags);
MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiOutClose(HMIDIOUT handle);

// Write the code's text, cut to textSize - 1 bytes, and a zero; for a code
// with no text they write nothing and return MMSYSERR_BADERRNUM.
MMRESULT midiInGetErrorTextA(MMRESULT code, char* text, UINT textSize);
MMRESULT midiOutGetErrorTextA(MMRESULT code, char* text, UINT textSize);

// Beyond the classic set: waits up to `timeoutMs` until everything handed to
// midiOutLongMsg has left the process, so a program can exit without losing
// the last frame. Returns MMSYSERR_NOERROR when drained.
MMRESULT midiOutDrain(HMIDIOUT handle, UINT timeoutMs);

// Beyond the classic set: the SysEx bytes this input has dropped because no
// buffer was queued when they arrived.
MMRESULT midiInGetDroppedBytes(HMIDIIN handle, DWORD* count);

// Beyond the classic set: the other programs' ports connected to output
// device `deviceId`'s destination, which write to it as this program would
// (where the service tells; else none). MMSYSERR_BADDEVICEID for no device.
MMRESULT midiOutGetOtherWriters(UINT deviceId, std::vector<std::string>& names);

// Beyond the classic set: true once a MIDI service has left a request
// unanswered past its deadline (a stopped or hung server). Ports closed
// since were let go without its answer; a program should then leave
// without waiting on the service again.
bool midiServiceUnanswered();

// Beyond the classic set: what the services did in this process so far to
// mend late cycles (JACK; none elsewhere): events dropped as heard before or
// in the quiet after a late cycle, and messages handed over again.
struct LateCycleRepairs {
    std::uint64_t eventsDropped = 0;
    std::uint64_t handedOverAgain = 0;
};
LateCycleRepairs midiLateCycleRepairs();

// Beyond the classic set: from now on posts MM_PORTSCHANGED (handle and
// param 0) to `window` whenever a port of a service appears or goes, or a
// service stops or comes back, so that port lists can be taken again; a
// burst of changes may post several. One window at a time; nullptr stops
// the posts and returns once none can still be made. Watches the services
// in place when called.
void midiWatchPorts(NotificationWindow* window);

}  // namespace tamrisk::mm
