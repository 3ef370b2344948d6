#include "tools/flash_cli/json_view.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tamrisk::cli {

QString JsonText(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void JsonView::Event(const char* name, QJsonObject fields) {
    fields.insert("event", QString::fromLatin1(name));
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void JsonView::PortsChosen(const ChosenPorts& ports) {
    Event("ports", {{"in", ports.in},
                    {"in_name", JsonText(ports.inName)},
                    {"out", ports.out},
                    {"out_name", JsonText(ports.outName)}});
}

void JsonView::FileChecked(const CheckedFile& file) {
    Event("file", {{"name", JsonText(file.name)},
                   {"size", file.size},
                   {"blocks", file.blocks},
                   {"init_command", file.initCommand},
                   {"circuit_type", file.circuitType}});
}

void JsonView::Status(const std::string& text) {
    // A repeated message sets the same text again.
    if (text == lastStatus_) return;
    lastStatus_ = text;
    Event("status", {{"text", JsonText(text)}});
}

void JsonView::Progress(std::int32_t value, std::int32_t maximum, std::int32_t currentBlock,
                        std::int32_t blockCount) {
    if (value == lastValue_ && maximum == lastMaximum_) return;
    lastValue_ = value;
    lastMaximum_ = maximum;
    Event(
        "progress",
        {{"value", value}, {"maximum", maximum}, {"block", currentBlock}, {"blocks", blockCount}});
}

void JsonView::Message(const std::string& text, bool error) {
    Event("message", {{"text", JsonText(text)}, {"error", error}});
}

void JsonView::Line(const std::string& text, bool error) {
    Event("note", {{"text", JsonText(text)}, {"error", error}});
}

void JsonView::Prompt(const std::string& text) {
    Event("prompt", {{"text", JsonText(text)}, {"answer", "stdin"}});
}

void JsonView::EndPrompt(bool /*answered*/) {}

void JsonView::AutomaticAnswer(const std::string& prompt, int retry, int retries) {
    Event("prompt", {{"text", JsonText(prompt)},
                     {"answer", retry > 0 ? "retry" : "cancel"},
                     {"retry", retry},
                     {"retries", retries}});
}

void JsonView::Probed(const ProbeReport& report) {
    QJsonObject fields{{"replied", report.replied}};
    if (report.replied) {
        fields.insert("circuit_types", QJsonArray{report.circuitTypes[0], report.circuitTypes[1],
                                                  report.circuitTypes[2]});
    }
    if (report.withFile) {
        fields.insert("position", report.position);
        fields.insert("file_circuit_type", report.fileCircuitType);
        if (report.replied) fields.insert("matches", report.matches);
    }
    Event("probe", fields);
}

void JsonView::Exit(int code) {
    Event("exit", {{"code", code}});
}

}  // namespace tamrisk::cli
