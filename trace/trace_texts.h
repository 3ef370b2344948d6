// Every line the trace writes, in one place: the engine, the MIDI layer and
// the runners use these, never a copy. The words are the trace's
// long-standing ones: a trace read beside an earlier one compares line for
// line, so they stay as they are.
#pragma once

#include <cstdint>
#include <string>

namespace tamrisk::trace_texts {

// ---- The download dialogue: what came in and was not used ----
inline constexpr char kNotTheDevicesFrame[] = "Not the device's frame, ignored...";
inline constexpr char kTooLittleData[] = "Too little data...";
inline constexpr char kChecksumError[] = "Checksum Error...";
inline constexpr char kPromptClosedDownloadEnded[] =
    "Timeout prompt closed: the download has ended";
inline constexpr char kPromptClosedDeviceAnswered[] =
    "Timeout prompt closed: the device answered; its answer is not used";

// ---- The firmware file (the call that failed and the system's text) ----
inline constexpr char kNotAProperFile[] = "Not a proper Tamrisk file";
inline constexpr char kNoFirmwareData[] = "No firmware data";
inline constexpr char kInvalidInitCommand[] = "Invalid initialize command";
inline constexpr char kFileTooLarge[] = "Firmware file too large";
inline constexpr char kNotARegularFile[] = "CreateFile: Not a regular file";
inline constexpr char kOpenCall[] = "CreateFile";
inline constexpr char kReadCall[] = "ReadFile";
inline std::string CallFailed(const std::string& call, const std::string& error) {
    return call + ": " + error;
}
inline std::string ShortRead(std::uint64_t got, std::uint64_t size) {
    return "ReadFile: Read only " + std::to_string(got) + " of " + std::to_string(size) + " bytes";
}

// ---- The notifications of the ports, as the window procedure gets them ----
inline constexpr char kInputOpened[] = "MM_MIM_OPEN";
// The output's close has always been traced with the input's name.
inline constexpr char kInputClosed[] = "MM_MIM_CLOSE";
inline constexpr char kOutputClosed[] = "MM_MIM_CLOSE";
inline constexpr char kShortData[] = "MM_MIM_DATA: ";
inline constexpr char kLongData[] = "MM_MIM_LONGDATA";
inline constexpr char kInputError[] = "MM_MIM_ERROR: ";
inline constexpr char kLongError[] = "MM_MIM_LONGERROR: ";
inline constexpr char kOutputOpened[] = "MM_MOM_OPEN";
inline constexpr char kOutputDone[] = "MM_MOM_DONE";
inline constexpr char kPositionCallback[] = "MM_MOM_POSITIONCB";
inline constexpr char kMoreData[] = "MM_MIM_MOREDATA";
inline constexpr char kUnknownBuffer[] = "Unknown buffer ignored...";
inline constexpr char kEarlierDownloadsBuffer[] = "Buffer of an earlier download ignored...";
inline constexpr char kNoData[] = "No data...";
inline constexpr char kPortClosedDataIgnored[] = "Port closed, data ignored...";

// ---- The calls on the ports that failed, before the system's text ----
inline constexpr char kMidiInOpen[] = "midiInOpen: ";
inline constexpr char kMidiInPrepareHeader[] = "midiInPrepareHeader: ";
inline constexpr char kMidiInAddBuffer[] = "midiInAddBuffer: ";
inline constexpr char kMidiInStart[] = "MidiInStart: ";
inline constexpr char kMidiOutOpen[] = "MidiOutOpen: ";
inline constexpr char kMidiOutPrepareHeader[] = "midiOutPrepareHeader: ";
inline constexpr char kMidiOutLongMsg[] = "midiOutLongMsg: ";
inline constexpr char kMidiInGetDevCaps[] = "midiInGetDevCaps: ";
inline constexpr char kMidiOutGetDevCaps[] = "midiOutGetDevCaps: ";
inline constexpr char kOtherWriter[] = "Another client writes to the device's input: ";

// ---- The MIDI services ----
inline constexpr char kAlsaThreadFailed[] = "ALSA: the service thread cannot go on: ";
inline constexpr char kJackReaderFailed[] = "JACK input: the reader cannot go on: ";
inline constexpr char kJackCallbackStuck[] =
    "JACK: the process callback did not return within 2 s; port closed without it";
// Each followed by the message's bytes (see TraceHexDump).
inline constexpr char kJackReadAgain[] =
    "JACK input: an event read again after a late cycle, dropped:";
inline constexpr char kJackReadInQuiet[] =
    "JACK input: an event read in the quiet after a late cycle, dropped:";
inline constexpr char kJackResendLeftOut[] =
    "JACK output: a resend queued while the message waited, left out:";
inline constexpr char kJackHandedAgain[] =
    "JACK output: handed over again after a late cycle, as nothing answered it:";

// ---- The Windows runner's message window and timer ----
inline constexpr char kSetTimer[] = "SetTimer: ";
inline constexpr char kRegisterClass[] = "RegisterClassEx: ";
inline constexpr char kCreateWindow[] = "CreateWindowEx: ";
inline constexpr char kEndedAtOnce[] = "The download ended at once, its ports closed";
// The last line of a Windows program, on the debug output alone (a --trace
// file does not get it): what happens after it is the system's.
inline std::string EndingWithStatus(int status) {
    return "Ending with status " + std::to_string(status);
}

// ---- The Windows program's pictures, decoded from its resources ----
inline std::string PictureMissing(int resourceId) {
    return "picture resource " + std::to_string(resourceId) + " missing";
}
// The steps of the decoding, each named in the line of its failure.
inline constexpr char kWicFactory[] = "WIC factory";
inline constexpr char kWicStream[] = "WIC stream";
inline constexpr char kWicDecoder[] = "WIC decoder";
inline constexpr char kWicFrame[] = "WIC frame";
inline constexpr char kWicConverter[] = "WIC converter";
inline constexpr char kWicConversion[] = "WIC conversion";
inline constexpr char kWicSize[] = "WIC size";
inline constexpr char kWicPixels[] = "WIC pixels";
inline std::string PictureStepFailed(const std::string& step, unsigned long result) {
    return step + " failed: " + std::to_string(result);
}
inline constexpr char kCreateDibSection[] = "CreateDIBSection: ";

}  // namespace tamrisk::trace_texts
