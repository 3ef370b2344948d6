// The command-line flasher's pieces that need no MIDI service: its command
// line, port matching, the progress line and how an ending maps to a code.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine/user_texts.h"
#include "tools/flash_cli/cli_arguments.h"
#include "tools/flash_cli/exit_codes.h"
#include "tools/flash_cli/flash_cli.h"
#include "tools/flash_cli/port_choice.h"
#include "tools/flash_cli/progress_line.h"

namespace tamrisk::cli {
namespace {

using Args = std::vector<std::string>;

// The parser takes the whole argument vector, program name first, so the name is put in front here
// and the cases list just what follows it. The vector is passed by value, so a caller's copy, such
// as a row that is printed later, stays as it was.
CliArguments Parse(Args args) {
    args.insert(args.begin(), "tamrisk-flash-cli");
    return ParseCliArguments(args);
}

// Makes one printable string of a row for failure messages; an argument is followed by a space, so
// an empty row gives an empty string.
std::string Joined(const Args& args) {
    std::string all;
    for (const std::string& arg : args) all += arg + ' ';
    return all;
}

// Both ways of giving a value appear: as the next argument ("--in sim") and after an equals sign
// ("--out=3"). A port stays text, here "3", because whether it is a number or part of a name is
// settled later by ChoosePort; the retries become an integer at once.
TEST(CliArguments, FlashWithEveryOption) {
    const CliArguments a =
        Parse({"--in", "sim", "--out=3", "--retries", "2", "--trace", "t.log", "fw.vtr"});
    // Stops the test here if parsing failed, with the parser's own reason, since the fields below
    // would tell nothing then.
    ASSERT_EQ(a.action, CliArguments::Action::Flash) << a.error;
    EXPECT_EQ(a.file, "fw.vtr");
    EXPECT_TRUE(a.inGiven);
    EXPECT_EQ(a.inPort, "sim");
    EXPECT_TRUE(a.outGiven);
    EXPECT_EQ(a.outPort, "3");
    EXPECT_EQ(a.retries, 2);
    EXPECT_EQ(a.tracePath, "t.log");
}

TEST(CliArguments, DefaultsAndOtherActions) {
    const CliArguments flash = Parse({"fw.vtf"});
    EXPECT_EQ(flash.action, CliArguments::Action::Flash);
    // The given flags keep "no port named" apart from a port named with an empty string, which
    // ChoosePort refuses.
    EXPECT_FALSE(flash.inGiven);
    EXPECT_FALSE(flash.outGiven);
    EXPECT_EQ(flash.retries, 0);
    EXPECT_EQ(flash.tracePath, "");
    EXPECT_EQ(Parse({"--list"}).action, CliArguments::Action::List);
    const CliArguments info = Parse({"--info", "fw.vte"});
    EXPECT_EQ(info.action, CliArguments::Action::Info);
    EXPECT_EQ(info.file, "fw.vte");
    EXPECT_EQ(Parse({"--help"}).action, CliArguments::Action::Help);
    EXPECT_EQ(Parse({"-h"}).action, CliArguments::Action::Help);
    EXPECT_EQ(Parse({"--version"}).action, CliArguments::Action::Version);
    // A probe goes without a file, leaving the name empty, or takes one, as the next case shows; a
    // flash without a file is a usage error.
    const CliArguments probe = Parse({"--probe", "--json", "--in", "2"});
    EXPECT_EQ(probe.action, CliArguments::Action::Probe);
    EXPECT_EQ(probe.file, "");
    EXPECT_TRUE(probe.json);
    EXPECT_EQ(Parse({"--probe", "fw.vtr"}).file, "fw.vtr");
    EXPECT_TRUE(Parse({"--verbose", "fw.vtr"}).verbose);
    // --wait alone waits for ever; its seconds come only after '='.
    const CliArguments endless = Parse({"--wait", "fw.vtr"});
    EXPECT_TRUE(endless.wait);
    EXPECT_EQ(endless.waitSeconds, -1);
    EXPECT_EQ(endless.file, "fw.vtr");
    EXPECT_EQ(Parse({"--wait=30", "fw.vtr"}).waitSeconds, 30);
    EXPECT_FALSE(flash.wait);
}

TEST(CliArguments, UsageErrors) {
    // The rows cover no arguments at all, a second file, missing, empty or unusable values, a
    // repeated option, and options that don't go with the action. In the row with "--wait", "5",
    // the 5 is not taken as seconds but as a file, which makes a.vtr one file too many.
    const std::vector<Args> cases = {
        {},
        {"a.vtr", "b.vtr"},
        {"--retries", "-1", "a.vtr"},
        {"--retries", "x", "a.vtr"},
        {"--in"},
        {"--bogus", "a.vtr"},
        {"--list", "a.vtr"},
        {"--list", "--in", "1"},
        {"--info", "a.vtr", "b.vtr"},
        {"--info", "a.vtr", "--retries", "1"},
        {"--in", "1", "--in", "2", "a.vtr"},
        {"--trace=", "a.vtr"},
        {"--probe", "a.vtr", "b.vtr"},
        {"--probe", "--retries", "1"},
        {"--probe", "--list"},
        {"--info", "a.vtr", "--probe"},
        {"--json", "--verbose", "a.vtr"},
        {"--list", "--json"},
        {"--wait=-1", "a.vtr"},
        {"--wait=x", "a.vtr"},
        {"--wait", "5", "a.vtr"},
        {"--list", "--wait"},
    };
    for (const auto& args : cases) {
        const CliArguments a = Parse(args);
        EXPECT_EQ(a.action, CliArguments::Action::Error) << Joined(args);
        // Must stop the test on an empty text: front() and back() below have no defined result for
        // an empty string.
        ASSERT_FALSE(a.error.empty());
        // One style for every refusal, the parser's own too: no capital to
        // begin, no full stop to end.
        EXPECT_FALSE(std::isupper(static_cast<unsigned char>(a.error.front()))) << a.error;
        EXPECT_NE(a.error.back(), '.') << a.error;
    }
    // These texts are compared whole because they repeat the argument as it was typed: one dash
    // stays one dash, and "--list=3" keeps its value.
    EXPECT_EQ(Parse({"--bogus", "a.vtr"}).error, "unknown option: --bogus");
    EXPECT_EQ(Parse({"--in"}).error, "option needs a value: --in");
    EXPECT_EQ(Parse({"--list=3"}).error, "option takes no value: --list=3");
    EXPECT_EQ(Parse({"-x", "a.vtr"}).error, "unknown option: -x");
    EXPECT_EQ(Parse({"a.vtr", "-in"}).error, "option needs a value: -in");
}

TEST(CliArguments, OneDashOrTwoAndTheBytesAsGiven) {
    // The number is accepted with spaces around it, so " 3 " gives 3. A lone dash is a file name
    // and no option, and the closing "--" adds nothing because no argument comes after it.
    const CliArguments a = Parse({"-in", "sim", "-out=2", "-retries", " 3 ", "-wait", "-", "--"});
    ASSERT_EQ(a.action, CliArguments::Action::Flash) << a.error;
    EXPECT_EQ(a.inPort, "sim");
    EXPECT_EQ(a.outPort, "2");
    EXPECT_EQ(a.retries, 3);
    EXPECT_EQ(a.waitSeconds, -1);
    EXPECT_EQ(a.file, "-");
    // After "--" a name that begins with a dash is a file; a value may too.
    EXPECT_EQ(Parse({"--", "--list"}).file, "--list");
    // An option that needs a value takes the next argument whatever it looks like: "--out" becomes
    // the input port's name here, and a.vtr is still the file.
    EXPECT_EQ(Parse({"--in", "--out", "a.vtr"}).inPort, "--out");
    // Bytes that are no text in any encoding pass through unchanged.
    EXPECT_EQ(Parse({"--info", "f\xff\x80.vtr"}).file, "f\xff\x80.vtr");
}

TEST(PortChoice, ByNumberOrUniquePartOfTheName) {
    // Names and device numbers run in parallel: the name at a position belongs to the device
    // number at the same position.
    const std::vector<std::string> names = {"Midi Through Port-0", "Tamrisk Simulator:midi_out",
                                            "USB MIDI Interface", "USB MIDI Interface 2"};
    // Device 1 could not be read: positions and device numbers differ.
    const std::vector<std::int32_t> devices = {0, 2, 3, 4};
    // One row: what the user typed, the device expected or -1 for a refusal, and a piece that the
    // error text must contain.
    struct Case {
        const char* portArg;
        std::int32_t device;
        const char* errorPart;
    };
    // A number is matched with device numbers and not with positions: "2" gives device 2, which
    // stands at position 1, and "1" is refused although position 1 exists. Text matches without
    // regard to case. A name equal to the whole text wins over longer names that contain it, so
    // "usb midi interface" gives device 3, while "usb" fits devices 3 and 4 and is refused.
    const std::vector<Case> cases = {
        {"2", 2, ""},
        {"0", 0, ""},
        {"simulator", 2, ""},
        {"TAMRISK SIM", 2, ""},
        {"usb midi interface", 3, ""},  // equal to one name, contained in another
        {"interface 2", 4, ""},
        {"1", -1,
         "no input port has the device number 1; the input ports are: 0 \"Midi Through "
         "Port-0\", 2 \"Tamrisk Simulator:midi_out\""},
        {"usb", -1,
         "\"usb\" matches more than one input port: 3 \"USB MIDI Interface\", 4 \"USB "
         "MIDI Interface 2\""},
        {"synth", -1, "no input port matches \"synth\""},
        {"", -1, "an empty input port name"},
    };
    for (const auto& c : cases) {
        const PortChoice choice = ChoosePort(c.portArg, names, devices, "input");
        EXPECT_EQ(choice.device, c.device) << c.portArg;
        // An empty piece is found at position 0 of any text, so for the rows that succeed the
        // device and Ok() carry the test.
        EXPECT_NE(choice.error.find(c.errorPart), std::string::npos)
            << c.portArg << ": " << choice.error;
        EXPECT_EQ(choice.Ok(), c.device >= 0) << c.portArg;
    }
    // With no ports at all the refusal still has its list, written as "none", and it uses the
    // direction word that was passed in.
    EXPECT_NE(ChoosePort("x", {}, {}, "output").error.find("the output ports are: none"),
              std::string::npos);
}

// A download at its middle, with figures that can be followed by hand. The maximum is the 1024
// blocks and 3 further steps, so 512 acknowledged blocks stand at 515. 32768 bytes in 4 seconds
// are 8192 bytes a second, shown as 8.2 kB/s, and the 32768 bytes still to go need 4 seconds more.
ProgressSnapshot HalfWay() {
    ProgressSnapshot s;
    s.maximum = 1027;
    s.value = 515;  // 512 of 1024 blocks acknowledged
    s.currentBlock = 513;
    s.blockCount = 1024;
    s.bytesDone = 512 * 64;
    s.bytesTimed = 512 * 64;
    s.secondsTimed = 4.0;
    return s;
}

TEST(ProgressLine, ShowsBarBlockPercentRateAndTimeLeft) {
    // Width 0 sets no limit, so the bar has its full 24 cells, 12 of them filled.
    EXPECT_EQ(FormatProgressLine(HalfWay(), 0),
              "[############............] block 513 of 1024   50%  8.2 kB/s  0:04 left");

    // With no block count set, the status text stands where the block, rate and time would be.
    ProgressSnapshot start;
    start.maximum = 6;
    start.status = texts::kRequestingProductInfo;
    EXPECT_EQ(FormatProgressLine(start, 0),
              "[........................]   0%  Requesting Product Information");

    // Rates below a thousand stay in bytes. Durations are rounded before they are split, so 59.6
    // seconds become 1:00 and not 0:60; 3725 seconds are one hour, two minutes and five seconds.
    EXPECT_EQ(FormatRate(640), "640 B/s");
    EXPECT_EQ(FormatDuration(59.6), "1:00");
    EXPECT_EQ(FormatDuration(3725), "1:02:05");
}

// A narrow terminal: the bar narrows and parts give way, so that what
// matters most, at the end of the line, is never cut.
TEST(ProgressLine, FitsTheTerminalWithoutCuttingTheEnd) {
    // A resend number above zero marks a silent device: the waiting text then takes the place of
    // the rate and the time left.
    ProgressSnapshot silent = HalfWay();
    silent.resend = 2;
    ProgressSnapshot asking;
    asking.maximum = 1027;
    asking.status = texts::kRequestingProductInfo;
    asking.resend = 1;
    // Several rows fill their width exactly, so a change of one character in any part shows. At 49
    // columns the rate is gone and the bar has 12 cells: 14 characters of bar, 18 of block, 6 of
    // percent and 11 of time. At 30 the block goes, at 20 the bar. The silent line at 79 keeps 13
    // cells. Only when the waiting text alone is too long, as at 20 columns, is its end cut.
    const struct {
        ProgressSnapshot snapshot;
        int width;
        const char* line;
    } cases[] = {
        {HalfWay(), 79, "[############............] block 513 of 1024   50%  8.2 kB/s  0:04 left"},
        // A 50-column terminal: the view leaves its last column free.
        {HalfWay(), 49, "[######......] block 513 of 1024   50%  0:04 left"},
        {HalfWay(), 30, "[######......]  50%  0:04 left"},
        {HalfWay(), 20, " 50%  0:04 left"},
        {silent, 79,
         "[######.......] block 513 of 1024   50%  waiting for the device (resend 2 of 6)"},
        {silent, 49, " 50%  waiting for the device (resend 2 of 6)"},
        {silent, 40, "waiting for the device (resend 2 of 6)"},
        {asking, 0,
         "[........................]   0%  Requesting Product Information: waiting for the "
         "device (resend 1 of 6)"},
        {asking, 79, "[........................]   0%  waiting for the device (resend 1 of 6)"},
        {asking, 49, "  0%  waiting for the device (resend 1 of 6)"},
        {asking, 20, "waiting for the devi"},
    };
    for (const auto& c : cases) {
        const std::string line = FormatProgressLine(c.snapshot, c.width);
        EXPECT_EQ(line, c.line) << c.width;
        // The limit is checked apart from the text, so that an expected line typed too long fails
        // as well; width 0 has no limit to check.
        if (c.width > 0) EXPECT_LE(static_cast<int>(line.size()), c.width);
    }
}

TEST(Endings, EachEndingHasItsExitCode) {
    // Several endings share a code: a failed buffer counts as a failed send, and a time-out or a
    // run with no ending counts as cancelled. The last matters most, because a run that never
    // reached an ending must not report success.
    const std::pair<Ending, int> cases[] = {
        {Ending::Complete, kExitComplete},        {Ending::Mismatch, kExitMismatch},
        {Ending::SendFailed, kExitSendFailure},   {Ending::BufferFailed, kExitSendFailure},
        {Ending::SetupFailed, kExitSetupFailure}, {Ending::Cancelled, kExitCancelled},
        {Ending::TimedOut, kExitCancelled},       {Ending::None, kExitCancelled},
    };
    for (const auto& [ending, code] : cases) {
        EXPECT_EQ(ExitCodeFor(ending), code) << static_cast<int>(ending);
    }
}

}  // namespace
}  // namespace tamrisk::cli
