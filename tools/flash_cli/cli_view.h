// What the command-line flasher shows of a run: the terminal's text or a
// script's JSON lines implement it.
#pragma once

#include <cstdint>
#include <string>

namespace tamrisk::cli {

struct ChosenPorts {
    std::int32_t in = -1, out = -1;  // device numbers
    std::string inName, outName;
};

struct CheckedFile {
    std::string name;
    int size = 0, blocks = 0;
    int initCommand = 0, circuitType = 0;
};

// What a probe learnt.
struct ProbeReport {
    bool replied = false;
    std::uint8_t circuitTypes[3] = {};  // reply bytes 5, 6, 7
    bool withFile = false;
    int position = 0;  // where the file's InitCommand reads the circuit type
    int fileCircuitType = 0;
    bool matches = false;  // the download would accept the device
};

// What a run met on its way: the download's own counts and the MIDI
// services' mending of late cycles (see midiLateCycleRepairs).
struct RunCounts {
    std::uint64_t framesSent = 0;       // frames handed to the output, those sent again too
    std::uint64_t resends = 0;          // sent again: after a silent tick or a damaged reply
    std::uint64_t repliesIgnored = 0;   // not the device's frames, or too short to be one
    std::uint64_t checksumErrors = 0;   // the device's frames with a wrong checksum
    std::uint64_t repliesDropped = 0;   // heard again or in the quiet after a late cycle
    std::uint64_t handedOverAgain = 0;  // messages the output handed over again after one
};

class CliView {
public:
    virtual ~CliView() = default;

    virtual void PortsChosen(const ChosenPorts& /*ports*/) {}
    virtual void FileChecked(const CheckedFile& /*file*/) {}
    virtual void Status(const std::string& text) = 0;
    // The progress value changed; `currentBlock` is 0 before the blocks.
    virtual void Progress(std::int32_t value, std::int32_t maximum, std::int32_t currentBlock,
                          std::int32_t blockCount) = 0;
    // How many times the current message has gone out again unanswered; 0
    // once the device answers (or the count starts anew).
    virtual void Silence(int /*resends*/) {}
    // A message of the download (its end, or a failure).
    virtual void Message(const std::string& text, bool error) { Line(text, error); }
    // A remark of the flasher's own (a warning, the time-out, a set-up failure).
    virtual void Line(const std::string& text, bool error = false) = 0;
    // The facts behind the error just shown, in one line.
    virtual void Reason(const std::string& text) { Line(text, true); }
    // The time-out prompt: shown, then answered (or not) from standard input.
    virtual void Prompt(const std::string& text) = 0;
    virtual void EndPrompt(bool answered) = 0;
    // The time-out prompt answered without a terminal; `retry` counts from 1,
    // 0 for Cancel.
    virtual void AutomaticAnswer(const std::string& prompt, int retry, int retries) = 0;
    virtual void Probed(const ProbeReport& report) = 0;
    // The run ends with this exit code; whatever waits is shown first.
    virtual void Exit(int /*code*/) {}
    // The counts of the run, before Exit; a run that never began has none.
    virtual void Counted(const RunCounts& /*counts*/) {}
};

}  // namespace tamrisk::cli
