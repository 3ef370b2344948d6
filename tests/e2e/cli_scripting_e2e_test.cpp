// The shipped flasher as a script drives it, against the simulated device on
// a private JACK server: machine-readable output, and a probe that sends
// the product information request alone, a wait for a device that comes
// late.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/jack_e2e_test.h"

namespace tamrisk::e2e {
namespace {

namespace fs = std::filesystem;

class ScriptedCli : public JackE2eTest {
protected:
    ScriptedCli() : JackE2eTest("tamrisk-cli-script") {}

    // Every line of `path` as a JSON object; a line that is none fails.
    std::vector<QJsonObject> Events(const fs::path& path) {
        std::vector<QJsonObject> events;
        for (const std::string& line : ReadLines(path)) {
            QJsonParseError error{};
            const QJsonDocument doc =
                QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
            EXPECT_TRUE(error.error == QJsonParseError::NoError && doc.isObject()) << line;
            events.push_back(doc.object());
        }
        return events;
    }
};

std::string Name(const QJsonObject& event) {
    return event["event"].toString().toStdString();
}

// The exit event of a run: its code and counts (those of a run whose
// download never began are 0).
QJsonObject ExitEvent(int code, int framesSent = 0, int resends = 0) {
    return {{"event", "exit"},      {"code", code},          {"frames_sent", framesSent},
            {"resends", resends},   {"replies_ignored", 0},  {"checksum_errors", 0},
            {"replies_dropped", 0}, {"handed_over_again", 0}};
}

TEST_F(ScriptedCli, JsonFollowsAWholeDownload) {
    auto device = StartDevice("json-dev", {"--once"});
    const Bytes file = MakeFirmware(32 + 20 * 64, 0x20, 0x00, 7);
    WriteFile(Path("fw.vtr"), file);
    Child cli(FlasherFor("json-dev", {"--json", Path("fw.vtr")}), Path("cli.out"), Path("cli.err"));
    ASSERT_EQ(cli.Wait(30s), 0) << ReadText(Path("cli.err"));
    EXPECT_EQ(ReadText(Path("cli.err")), "");

    const std::vector<QJsonObject> events = Events(Path("cli.out"));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(
        events.front(),
        (QJsonObject{{"event", "ports"},
                     {"in", events.front()["in"]},
                     {"in_name", QString::fromStdString(RunName("json-dev") + ":midi_out")},
                     {"out", events.front()["out"]},
                     {"out_name", QString::fromStdString(RunName("json-dev") + ":midi_in")}}));
    EXPECT_EQ(events[1], (QJsonObject{{"event", "file"},
                                      {"name", QString::fromStdString(Path("fw.vtr").string())},
                                      {"size", static_cast<int>(file.size())},
                                      {"blocks", 20},
                                      {"init_command", 0x20},
                                      {"circuit_type", 0}}));
    // The request, the initialize and the 20 blocks, and whatever a busy
    // machine made the flasher send again; on a late cycle JACK may hand a
    // frame over again, or drop a reply heard twice, and say so.
    QJsonObject exit = events.back();
    const int resends = exit["resends"].toInt();
    exit["replies_dropped"] = 0;
    exit["handed_over_again"] = 0;
    EXPECT_EQ(exit, ExitEvent(0, 22 + resends, resends));
    EXPECT_EQ(
        events[events.size() - 2],
        (QJsonObject{{"event", "message"}, {"text", "Download Complete!"}, {"error", false}}));

    // Between them: status texts in the protocol's order, the progress
    // rising by the step each reply earns up to its range's end.
    std::vector<std::string> statuses;
    int value = -1;
    for (std::size_t i = 2; i + 2 < events.size(); ++i) {
        const QJsonObject& e = events[i];
        if (Name(e) == "status") {
            statuses.push_back(e["text"].toString().toStdString());
        } else {
            ASSERT_EQ(Name(e), "progress") << i;
            EXPECT_EQ(e["maximum"].toInt(), 23);
            EXPECT_EQ(e["blocks"].toInt(), 20);
            EXPECT_GT(e["value"].toInt(), value);
            value = e["value"].toInt();
        }
    }
    EXPECT_EQ(value, 23);
    ASSERT_EQ(statuses.size(), 22u);
    EXPECT_EQ(statuses[0], "Requesting Product Information");
    EXPECT_EQ(statuses[1], "Initializing download");
    EXPECT_EQ(statuses[21], "Downloading Block 20 of 20");
    EXPECT_EQ(device->Wait(kExitBound), 0);
    EXPECT_EQ(ReadFile(Path("json-dev.img")), ExpectedImage(file));
}

TEST_F(ScriptedCli, JsonTellsTheTimeOutsAndAPortThatIsNotThere) {
    auto device = StartDevice("json-quiet", {"--silent-after", "0"});
    WriteFile(Path("fw.vtr"), MakeFirmware(200, 0x01, 0x00, 8));
    Child quiet(FlasherFor("json-quiet", {"--json", Path("fw.vtr")}), Path("quiet.out"),
                Path("quiet.err"));
    Child absent(FlasherFor("json-nobody", {"--json", Path("fw.vtr")}), Path("absent.out"),
                 Path("absent.err"));

    EXPECT_EQ(absent.Wait(30s), 2);
    const auto none = Events(Path("absent.out"));
    // Both ports named are missing, and both are said.
    ASSERT_EQ(none.size(), 3u) << ReadText(Path("absent.out"));
    for (int i : {0, 1}) {
        EXPECT_EQ(Name(none[i]), "note");
        EXPECT_TRUE(none[i]["error"].toBool());
        EXPECT_NE(none[i]["text"].toString().indexOf("json-nobody"), -1);
    }
    EXPECT_EQ(none[2], ExitEvent(2));

    // Six silent ticks of 3 s each, then the prompt, answered Cancel.
    EXPECT_EQ(quiet.Wait(60s), 4) << ReadText(Path("quiet.err"));
    std::vector<QJsonObject> prompts;
    for (const QJsonObject& e : Events(Path("quiet.out"))) {
        if (Name(e) == "prompt") prompts.push_back(e);
    }
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], (QJsonObject{{"event", "prompt"},
                                       {"text", "Timeout: Check cable and midi settings"},
                                       {"answer", "cancel"},
                                       {"retry", 0},
                                       {"retries", 0}}));
    // The request and its five resends.
    EXPECT_EQ(Events(Path("quiet.out")).back(), ExitEvent(4, 6, 5));
    device->Signal(SIGTERM);
    EXPECT_EQ(device->Wait(kExitBound), 0);
}

TEST_F(ScriptedCli, AProbeSendsTheRequestAloneAndJudgesAsTheDownloadWould) {
    // Positions 5, 6, 7 of the reply; InitCommand 0x20 reads 5, 0x00 reads 6.
    struct Case {
        const char* name;
        std::vector<std::string> device;
        int initCommand, circuitType;  // -1: no file
        int exit;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {"probe-bare",
         {"--circuit-types", "1,2,3"},
         -1,
         0,
         0,
         "Circuit types: 0x01 0x02 0x03 (reply bytes 5, 6, 7)\n",
         ""},
        {"probe-match",
         {"--circuit-types", "1,2,3"},
         0x20,
         0x01,
         0,
         "Circuit types: 0x01 0x02 0x03 (reply bytes 5, 6, 7)\n"
         "Matches the file's CircuitType 0x01, read at position 5\n",
         ""},
        {"probe-other",
         {"--circuit-types", "1,2,3"},
         0x00,
         0x01,
         3,
         "Circuit types: 0x01 0x02 0x03 (reply bytes 5, 6, 7)\n",
         "Does not match the file's CircuitType 0x01, read at position 6: the device reports "
         "0x02\n"},
        // The request and its five resends, 3 s apart, then no prompt.
        {"probe-quiet", {"--silent-after", "0"}, 0x00, 0x00, 4, "", "No reply from the device\n"},
    };
    std::vector<std::unique_ptr<Child>> devices, clis;
    for (const Case& c : cases) {
        std::vector<std::string> options = c.device;
        options.insert(options.end(), {"--frames", Path(std::string(c.name) + ".frames")});
        devices.push_back(StartDevice(c.name, options));
        std::vector<std::string> args = {"--probe"};
        if (c.initCommand >= 0) {
            const fs::path file = Path(std::string(c.name) + ".vtr");
            WriteFile(file, MakeFirmware(300, static_cast<std::uint8_t>(c.initCommand),
                                         static_cast<std::uint8_t>(c.circuitType), 9));
            args.push_back(file);
        }
        clis.push_back(std::make_unique<Child>(FlasherFor(c.name, args),
                                               Path(std::string(c.name) + ".out"),
                                               Path(std::string(c.name) + ".err")));
    }
    // The product information request: command 0x50, value 0, its checksum.
    const std::string request = "F0 00 2E 51 50 00 00 00 4F F7";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string name = c.name;
        EXPECT_EQ(clis[i]->Wait(60s), c.exit) << name << ": " << ReadText(Path(name + ".err"));
        EXPECT_EQ(ReadText(Path(name + ".out")), "Requesting Product Information\n" + c.out)
            << name;
        EXPECT_EQ(ReadText(Path(name + ".err")), c.err) << name;
        const std::vector<std::string> frames = ReadLines(Path(name + ".frames"));
        EXPECT_EQ(frames, std::vector<std::string>(c.exit == 4 ? 6 : 1, request)) << name;
        devices[i]->Signal(SIGTERM);
        EXPECT_EQ(devices[i]->Wait(kExitBound), 0) << name;
    }
}

TEST_F(ScriptedCli, AProbeInJson) {
    auto device = StartDevice("probe-json", {"--circuit-types", "0,5,9"});
    WriteFile(Path("fw.vtf"), MakeFirmware(300, 0x00, 0x05, 10));
    Child cli(FlasherFor("probe-json", {"--probe", "--json", Path("fw.vtf")}), Path("cli.out"),
              Path("cli.err"));
    ASSERT_EQ(cli.Wait(30s), 0) << ReadText(Path("cli.err"));
    const auto events = Events(Path("cli.out"));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], (QJsonObject{{"event", "probe"},
                                                      {"replied", true},
                                                      {"circuit_types", QJsonArray{0, 5, 9}},
                                                      {"position", 6},
                                                      {"file_circuit_type", 5},
                                                      {"matches", true}}));
    // The request, sent again only when a busy machine held the reply back.
    const int resends = events.back()["resends"].toInt();
    EXPECT_EQ(events.back(), ExitEvent(0, 1 + resends, resends));
    device->Signal(SIGTERM);
    EXPECT_EQ(device->Wait(kExitBound), 0);
}

TEST_F(ScriptedCli, WaitGoesOnWhenTheDeviceAppearsGivesUpOrIsInterrupted) {
    const Bytes file = MakeFirmware(32 + 10 * 64, 0x01, 0x00, 11);
    WriteFile(Path("fw.vtr"), file);
    const std::string waiting = "Waiting for the input port \"" + RunName("late") +
                                ":midi_out\" and the output port \"" + RunName("late") +
                                ":midi_in\" to appear\n";
    Child late(FlasherFor("late", {"--wait", Path("fw.vtr")}), Path("late.out"), Path("late.err"));
    Child brief(FlasherFor("never", {"--wait=1", "--json", Path("fw.vtr")}), Path("brief.out"),
                Path("brief.err"));
    Child stopped(FlasherFor("nobody", {"--wait", Path("fw.vtr")}), Path("stopped.out"),
                  Path("stopped.err"));
    ASSERT_TRUE(WaitForText(Path("late.out"), waiting, kReadyBound)) << ReadText(Path("late.err"));
    ASSERT_TRUE(WaitForText(Path("stopped.out"), "Waiting for", kReadyBound));

    // The device comes after the flasher started waiting for it.
    auto device = StartDevice("late", {"--once"});
    EXPECT_EQ(late.Wait(30s), 0) << ReadText(Path("late.err"));
    EXPECT_EQ(ReadText(Path("late.out")).rfind(waiting, 0), 0u) << ReadText(Path("late.out"));
    EXPECT_NE(ReadText(Path("late.out")).find("Download Complete!\n"), std::string::npos);
    EXPECT_EQ(device->Wait(kExitBound), 0);
    EXPECT_EQ(ReadFile(Path("late.img")), ExpectedImage(file));

    // A device that never comes: exit 1 after the second given, said in JSON.
    EXPECT_EQ(brief.Wait(30s), 1) << ReadText(Path("brief.err"));
    EXPECT_GE(brief.Seconds(), 1.0);
    const auto events = Events(Path("brief.out"));
    ASSERT_GE(events.size(), 3u) << ReadText(Path("brief.out"));
    EXPECT_EQ(events[0]["text"].toString().toStdString() + "\n",
              "Waiting for the input port \"" + RunName("never") +
                  ":midi_out\" and the output port \"" + RunName("never") +
                  ":midi_in\" to appear\n");
    // It says that it gave up, on what and after how long, before the facts.
    EXPECT_EQ(events[1],
              (QJsonObject{{"event", "note"},
                           {"text", QString::fromStdString(
                                        "gave up waiting for the input port \"" + RunName("never") +
                                        ":midi_out\" and the output port \"" + RunName("never") +
                                        ":midi_in\" after 1 s")},
                           {"error", true}}));
    EXPECT_EQ(events.back(), ExitEvent(1));

    // An interrupt ends a wait for ever at once: a few milliseconds here,
    // the bound of seconds leaves room for a sanitized build on a busy
    // machine. A wait that ignored the signal would run into it all the same.
    const auto signalled = std::chrono::steady_clock::now();
    stopped.Signal(SIGINT);
    EXPECT_EQ(stopped.Wait(10s), 4);
    std::printf(
        "SIGINT while waiting for the ports: exit after %.3f s\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count());
    EXPECT_EQ(ReadText(Path("stopped.err")), "Interrupted\n");
}

}  // namespace
}  // namespace tamrisk::e2e
