/*
 * Turns the calls of a run's view into JSON lines on out_. The events go through Event, which adds
 * the name, writes the line and flushes it, so a script on a pipe sees each one at once. Status
 * and Progress first compare with what they wrote last and drop repeats. Counted writes nothing
 * itself: its numbers come out with Exit, so it has to be called before.
 */
#include "tools/flash_cli/json_view.h"

namespace tamrisk::cli {

// The fields come out in the order of their names (an object's keys are
// sorted); a text of the run's bytes that is not UTF-8 has each bad byte
// replaced, so every line stays JSON.
void JsonView::Event(const char* name, nlohmann::json fields) {
    // The fields must be an object or null, since indexing any other JSON value by name throws. A
    // field already called "event" would be overwritten.
    fields["event"] = name;
    // An indent of -1 keeps the object on one line, and a line break inside a text is escaped, so
    // one line is one event.
    const std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void JsonView::PortsChosen(const ChosenPorts& ports) {
    Event("ports", {{"in", ports.in},
                    {"in_name", ports.inName},
                    {"out", ports.out},
                    {"out_name", ports.outName}});
}

void JsonView::FileChecked(const CheckedFile& file) {
    Event("file", {{"name", file.name},
                   {"size", file.size},
                   {"blocks", file.blocks},
                   {"init_command", file.initCommand},
                   {"circuit_type", file.circuitType}});
}

void JsonView::Status(const std::string& text) {
    // A repeated message sets the same text again.
    if (text == lastStatus_) return;
    lastStatus_ = text;
    Event("status", {{"text", text}});
}

void JsonView::Progress(std::int32_t value, std::int32_t maximum, std::int32_t currentBlock,
                        std::int32_t blockCount) {
    // The block numbers are not compared: a new block with the same value and maximum writes no
    // line. Both last values start at -1, so a first call with 0 of 0 is written.
    if (value == lastValue_ && maximum == lastMaximum_) return;
    lastValue_ = value;
    lastMaximum_ = maximum;
    Event(
        "progress",
        {{"value", value}, {"maximum", maximum}, {"block", currentBlock}, {"blocks", blockCount}});
}

void JsonView::Message(const std::string& text, bool error) {
    Event("message", {{"text", text}, {"error", error}});
}

void JsonView::Line(const std::string& text, bool error) {
    Event("note", {{"text", text}, {"error", error}});
}

void JsonView::Prompt(const std::string& text) {
    Event("prompt", {{"text", text}, {"answer", "stdin"}});
}

// Prompt has already written its whole line, so there is nothing left to finish here.
void JsonView::EndPrompt(bool /*answered*/) {}

void JsonView::AutomaticAnswer(const std::string& prompt, int retry, int retries) {
    // Shares its event name with Prompt; the answer tells them apart. A retry of 1 gives "retry",
    // 0 gives "cancel", and a prompt left to the user says "stdin".
    Event("prompt", {{"text", prompt},
                     {"answer", retry > 0 ? "retry" : "cancel"},
                     {"retry", retry},
                     {"retries", retries}});
}

void JsonView::Probed(const ProbeReport& report) {
    nlohmann::json fields{{"replied", report.replied}};
    if (report.replied) {
        // Three plain values rather than name and value pairs, so the braces make an array.
        fields["circuit_types"] = {report.circuitTypes[0], report.circuitTypes[1],
                                   report.circuitTypes[2]};
    }
    if (report.withFile) {
        fields["position"] = report.position;
        fields["file_circuit_type"] = report.fileCircuitType;
        // Left out without a reply, so a missing field means not compared, which differs from
        // false.
        if (report.replied) fields["matches"] = report.matches;
    }
    Event("probe", fields);
}

void JsonView::Exit(int code) {
    Event("exit", {{"code", code},
                   {"frames_sent", counts_.framesSent},
                   {"resends", counts_.resends},
                   {"replies_ignored", counts_.repliesIgnored},
                   {"checksum_errors", counts_.checksumErrors},
                   {"replies_dropped", counts_.repliesDropped},
                   {"handed_over_again", counts_.handedOverAgain}});
}

}  // namespace tamrisk::cli
