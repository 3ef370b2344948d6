// What a run shows, as one JSON object per line for a script: every event
// with its own "event" name; the field names are part of the program's
// interface (see the manual page).
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>

#include "tools/flash_cli/cli_view.h"

namespace tamrisk::cli {

class JsonView final : public CliView {
public:
    explicit JsonView(std::FILE* out = stdout) : out_(out) {}

    void PortsChosen(const ChosenPorts& ports) override;
    void FileChecked(const CheckedFile& file) override;
    void Status(const std::string& text) override;
    void Progress(std::int32_t value, std::int32_t maximum, std::int32_t currentBlock,
                  std::int32_t blockCount) override;
    void Message(const std::string& text, bool error) override;
    void Line(const std::string& text, bool error = false) override;
    void Prompt(const std::string& text) override;
    void EndPrompt(bool answered) override;
    void AutomaticAnswer(const std::string& prompt, int retry, int retries) override;
    void Probed(const ProbeReport& report) override;
    void Exit(int code) override;
    void Counted(const RunCounts& counts) override { counts_ = counts; }
    // Any other event of the run (a probe's reply, a wait for ports).
    void Event(const char* name, nlohmann::json fields);

private:
    std::FILE* out_;
    std::int32_t lastValue_ = -1, lastMaximum_ = -1;
    std::string lastStatus_;
    RunCounts counts_;
};

}  // namespace tamrisk::cli
