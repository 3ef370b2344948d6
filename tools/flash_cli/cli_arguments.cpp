/*
 * Turns the argument list into a CliArguments in two passes. Scan sorts the arguments into option
 * values and file names, knowing only which options exist and which take a value.
 * ParseCliArguments then checks combinations and ranges and fills in the result. The order of its
 * checks decides which answer the user gets: scanning errors come first, then help and version,
 * repeated options, and the modes --list, --info and --probe before plain flashing.
 */
#include "tools/flash_cli/cli_arguments.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace tamrisk::cli {
namespace {

// About 24 days: what a timer's milliseconds hold.
constexpr int kMaxWaitSeconds = 2000000;

// The options, long names alike with one dash or two ("-in", "--in");
// "h" is --help's short name.
const std::map<std::string, bool, std::less<>>& OptionsTakingValues() {
    // True marks an option that takes a value. A new option has to be entered here too, or Scan
    // treats it as unknown before ParseCliArguments can ask for it.
    static const std::map<std::string, bool, std::less<>> options = {
        {"list", false}, {"info", true},   {"in", true},      {"out", true},   {"retries", true},
        {"trace", true}, {"probe", false}, {"wait", true},    {"json", false}, {"verbose", false},
        {"help", false}, {"h", false},     {"version", false}};
    return options;
}

// What the command line held, option by option, before its meaning.
struct Scanned {
    std::map<std::string, std::vector<std::string>, std::less<>> values;  // by long name
    std::vector<std::string> files;
    std::string unknown;     // the first unknown option's name
    std::string valueError;  // the last option given without its value or with one too many
    // Presence of the key is what counts: a flag such as --json has an entry with no values in it.
    bool Set(std::string_view name) const { return values.find(name) != values.end(); }
    // An absent option and one given an empty value both yield an empty string; callers that must
    // tell them apart ask Set as well.
    std::string Value(std::string_view name) const {
        const auto it = values.find(name);
        return it == values.end() || it->second.empty() ? std::string() : it->second.back();
    }
};

Scanned Scan(const std::vector<std::string>& argv) {
    Scanned scanned;
    const auto& options = OptionsTakingValues();
    bool optionsEnded = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // A lone "-" is too short to be an option and counts as a file name, as does everything
        // after "--", so a file called "-x.vtr" can still be named.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            scanned.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t dashes = arg[1] == '-' ? 2 : 1;
        const std::size_t assign = arg.find('=');
        // For "--in=2", dashes is 2 and assign is 4, so the name is the 2 characters "in". Without
        // '=' assign is npos, which as a length takes the rest of the argument.
        std::string name =
            arg.substr(dashes, assign == std::string::npos ? assign : assign - dashes);
        const auto option = options.find(name);
        if (option == options.end()) {
            if (scanned.unknown.empty()) scanned.unknown = name;
            continue;
        }
        // Both spellings of help share one key from here on. `option` still points at the entry
        // for "h", which takes no value either.
        if (name == "h") name = "help";
        // The lookup creates the entry even when no value follows, and Set relies on that for
        // flags.
        std::vector<std::string>& values = scanned.values[name];
        if (!option->second) {
            if (assign != std::string::npos) scanned.valueError = "option takes no value: " + arg;
        } else if (assign != std::string::npos) {
            // Only the first '=' separates, so "--trace=a=b" names the file "a=b"; "--in=" stores
            // an empty value.
            values.push_back(arg.substr(assign + 1));
        } else if (name == "wait") {
            // --wait's value is optional: alone it waits for ever, and its
            // seconds come only after '='.
            values.emplace_back();
        } else if (i + 1 < argv.size()) {
            // The next argument is taken whatever it looks like, which lets "--trace -" work; it
            // also means "--in --out" asks for a port named "--out".
            values.push_back(argv[++i]);
        } else {
            scanned.valueError = "option needs a value: " + arg;
        }
    }
    return scanned;
}

// A whole number, blanks around it allowed, as a count on the command line.
std::optional<int> ToInt(std::string text) {
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.back())) text.pop_back();
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first: " +5 "
    // becomes "5".
    const auto begin = std::find_if_not(text.begin(), text.end(), blank);
    text.erase(text.begin(), begin);
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    int n = 0;
    // Taken only after the erasures, which move the text's end.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, n);
    // The whole text must be used up: "12x" stops before the end and is refused, as is a number
    // too large for an int.
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return n;
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) all += (all.empty() ? "" : " ") + text;
    return all;
}

}  // namespace

CliArguments ParseCliArguments(const std::vector<std::string>& argv) {
    CliArguments result;
    // Starts again from a default result, so an error never carries fields set before it, such as
    // the trace path.
    auto fail = [&](const std::string& text) {
        result = CliArguments{};
        result.action = CliArguments::Action::Error;
        result.error = text;
        return result;
    };

    const Scanned parsed = Scan(argv);
    if (!parsed.unknown.empty()) {
        // The dashes follow the name's length, not what was typed: "--x" is reported as "-x" and
        // "-foo" as "--foo".
        return fail("unknown option: " + std::string(parsed.unknown.size() == 1 ? "-" : "--") +
                    parsed.unknown);
    }
    if (!parsed.valueError.empty()) return fail(parsed.valueError);
    auto isSet = [&](const char* name) { return parsed.Set(name); };
    auto value = [&](const char* name) { return parsed.Value(name); };

    // Help wins over version, and both return before the checks on combinations, so "--help --list
    // a.vtf" still shows the help.
    if (isSet("help")) {
        result.action = CliArguments::Action::Help;
        return result;
    }
    if (isSet("version")) {
        result.action = CliArguments::Action::Version;
        return result;
    }
    // Only options with values are checked, as a repeated flag changes nothing. "-in 1 --in=2" is
    // caught too, since both spellings share one key.
    for (const char* name : {"info", "in", "out", "retries", "trace", "wait"}) {
        const auto it = parsed.values.find(name);
        if (it != parsed.values.end() && it->second.size() > 1) {
            return fail(std::string("--") + name + " given more than once");
        }
    }
    const std::vector<std::string>& files = parsed.files;
    // These belong to flashing and probing alone. --trace is left out because --list and --info
    // accept it.
    const bool flashOptions = isSet("in") || isSet("out") || isSet("retries") || isSet("json") ||
                              isSet("verbose") || isSet("wait");
    // Set before the modes branch off, so that --list and --info return with it as well.
    result.tracePath = value("trace");
    if (isSet("trace") && result.tracePath.empty()) return fail("--trace needs a file name");

    if (isSet("list")) {
        if (isSet("info") || isSet("probe") || flashOptions || !files.empty()) {
            return fail("--list takes no file and no other option");
        }
        result.action = CliArguments::Action::List;
        return result;
    }
    if (isSet("info")) {
        if (isSet("probe") || flashOptions || !files.empty()) {
            return fail("--info takes one file and no other option");
        }
        result.action = CliArguments::Action::Info;
        result.file = value("info");
        return result;
    }
    if (isSet("probe")) {
        // Nothing is asked at a prompt, so there is nothing to retry.
        if (isSet("retries")) return fail("--probe takes no --retries");
        // A probe goes on to the shared checks below with or without a file; only flashing
        // requires one.
        result.action = CliArguments::Action::Probe;
    } else if (files.empty()) {
        return fail("no firmware file given");
    }
    if (files.size() > 1) return fail("more than one firmware file given: " + Joined(files));
    if (!files.empty()) result.file = files.front();
    if (isSet("retries")) {
        const std::optional<int> n = ToInt(value("retries"));
        // Both limits are allowed. "--retries=" fails here too, because ToInt gives nothing for an
        // empty text.
        if (!n || *n < 0 || *n > 1000) {
            return fail("--retries: not a number from 0 to 1000: " + value("retries"));
        }
        result.retries = *n;
    }
    if (isSet("json") && isSet("verbose")) {
        return fail("--json and --verbose exclude each other");
    }
    if (isSet("wait")) {
        result.wait = true;
        const std::string seconds = value("wait");
        // Scan stores an empty value for a bare --wait, which leaves waitSeconds at -1, for ever.
        // "--wait=0" is a real value and sets 0.
        if (!seconds.empty()) {
            const std::optional<int> n = ToInt(seconds);
            if (!n || *n < 0 || *n > kMaxWaitSeconds) {
                return fail("--wait: not a number of seconds from 0 to " +
                            std::to_string(kMaxWaitSeconds) + ": " + seconds);
            }
            result.waitSeconds = *n;
        }
    }
    result.json = isSet("json");
    result.verbose = isSet("verbose");
    // Tells "--in=" from no --in at all, since inPort is empty in both cases.
    result.inGiven = isSet("in");
    result.outGiven = isSet("out");
    result.inPort = value("in");
    result.outPort = value("out");
    return result;
}

// This text is kept by hand: a change to the options, their limits or the exit codes has to be
// repeated here.
std::string CliUsage() {
    return "Usage: tamrisk-flash-cli [--in PORT] [--out PORT] [--wait[=SECONDS]] [--retries N]\n"
           "                         [--trace FILE] [--json | --verbose] FILE\n"
           "       tamrisk-flash-cli --probe [--in PORT] [--out PORT] [--wait[=SECONDS]] [--json]\n"
           "                         [FILE]\n"
           "       tamrisk-flash-cli --list [--trace FILE]\n"
           "       tamrisk-flash-cli --info FILE [--trace FILE]\n"
           "Writes a firmware file (.vtf, .vtr, .vte) into a Tamrisk device over MIDI.\n"
           "\n"
           "  --list         list the MIDI services with their state, then the input and\n"
           "                 output ports with their device numbers; the default choice of\n"
           "                 each is marked\n"
           "  --info FILE    show the file's kind, InitCommand, CircuitType, size and blocks\n"
           "  --probe        ask the device for its product information only and show its\n"
           "                 circuit types; with FILE, whether the download would accept\n"
           "                 the device (exit 0 it would, 3 not, 4 no reply)\n"
           "  --in PORT      the input port (device to computer): a device number, or a part\n"
           "                 of one port's name in any letter case; default as --list marks\n"
           "  --out PORT     the output port (computer to device), likewise\n"
           "  --wait[=SECONDS]\n"
           "                 when a port is not there yet, wait for it to appear, for\n"
           "                 SECONDS at most (default: for ever), then exit 1\n"
           "  --retries N    without a terminal, answer the time-out prompt with Retry N\n"
           "                 times in all before Cancel (default 0)\n"
           "  --trace FILE   write the diagnostic trace to FILE (- for standard error)\n"
           "  --json         one JSON object per line on standard output for each event,\n"
           "                 in place of the text, the last one the exit with the run's\n"
           "                 counts; the time-out prompt answers as without a terminal\n"
           "  --verbose      without a terminal, print every status text (by default at\n"
           "                 most one a second, and always the last)\n"
           "  --help         show this help\n"
           "  --version      show the version\n"
           "\n"
           "Exit status: 0 download complete; 1 the file or a port could not be used;\n"
           "2 wrong usage or no such port; 3 the device reports another circuit type;\n"
           "4 cancelled or timed out; 5 a send or an input buffer failed during the download.\n"
           "tamrisk-flash-cli(1) tells each in full.\n";
}

}  // namespace tamrisk::cli
