// Every text the system shows a user, in one place: the windows, the
// command-line flasher and the tests use these, never a copy. The words are
// the device's long-standing ones, kept as its users know them.
#pragma once

#include <cstdint>
#include <string>

namespace tamrisk::texts {

// ---- The download dialogue ----
inline constexpr char kRequestingProductInfo[] = "Requesting Product Information";
inline constexpr char kInitializingDownload[] = "Initializing download";
inline std::string DownloadingBlock(std::int32_t block, std::int32_t blocks) {
    return "Downloading Block " + std::to_string(block) + " of " + std::to_string(blocks);
}
inline constexpr char kDownloadComplete[] = "Download Complete!";
inline constexpr char kCircuitMismatch[] =
    "The circuit type of the device does not correspond to the circuit type specified in the file";

// ---- The time-out prompt ----
inline constexpr char kTimeoutTitle[] = "Timeout";
inline constexpr char kTimeoutText[] = "Check cable and midi settings";

// ---- The ports: setup failures, then failures during a download ----
inline constexpr char kCouldNotOpenInput[] = "Could not open midi port for input";
inline constexpr char kCouldNotPrepareInput[] = "Could not prepare midi header for input";
inline constexpr char kCouldNotAddInputBuffer[] = "Could not add midi buffer for input";
inline constexpr char kCouldNotStartInput[] = "Could not start midi input";
inline constexpr char kCouldNotOpenOutput[] = "Could not open midi port for output";
inline constexpr char kUnableToPrepareHeader[] = "Unable to prepare header";
inline constexpr char kUnableToSendMessage[] = "Unable to send midi message";

// ---- The firmware file ----
inline std::string CouldNotOpenFile(const std::string& file) {
    return "Could not open " + file;
}
inline std::string CouldNotReadFile(const std::string& file) {
    return "Could not read " + file;
}
inline std::string FileTooLarge(const std::string& file) {
    return file + " is too large to be a Tamrisk firmware file";
}
inline std::string NotATamriskFile(const std::string& file) {
    return file + " is not a proper Tamrisk file";
}
inline std::string NoFirmwareData(const std::string& file) {
    return file + " holds no firmware data";
}
inline std::string InvalidInitCommand(const std::string& file) {
    return file + " holds an invalid initialize command";
}

// ---- The command-line flasher ----
// No port of a kind at all, with its likely cause on each system: on Linux
// the layer's own services, on Windows the interface and its driver. The
// MIDI services of the build choose (tools/flash_cli/midi_services.h).
inline constexpr char kNoInputPorts[] =
    "no MIDI input ports: is a MIDI interface plugged in, or a JACK server running?";
inline constexpr char kNoOutputPorts[] =
    "no MIDI output ports: is a MIDI interface plugged in, or a JACK server running?";
inline constexpr char kNoInputPortsWindows[] =
    "no MIDI input ports: is a MIDI interface plugged in, and its driver installed?";
inline constexpr char kNoOutputPortsWindows[] =
    "no MIDI output ports: is a MIDI interface plugged in, and its driver installed?";
inline constexpr char kOutOfMemory[] = "Out of memory";
// Linux only: the system's own services on Windows answer every call.
inline constexpr char kServiceUnanswered[] =
    "the MIDI service did not answer (a stopped or hung JACK server?); leaving without it";
inline constexpr char kServiceUnansweredAtClose[] =
    "warning: the MIDI service did not answer while the ports closed (a stopped or hung JACK "
    "server?); the result above stands";
inline std::string OtherWriterWarning(const std::string& port) {
    return "Warning: " + port +
           " is connected to the device's input too; what it sends mixes with the download";
}

// ---- The main window ----
inline constexpr char kNoFileSelected[] = "No File Selected";
inline constexpr char kSelectedFilePrefix[] = "Selected File: ";
inline constexpr char kUnexpectedFailure[] = "An unexpected failure occurred.";

}  // namespace tamrisk::texts
