/*
 * Turns the words of a command line into a DevsimArguments by way of getopt_long, and supplies the
 * help text. Options with a whole-number value are rows of one table, which feeds both getopt's
 * own table and the range check; the others each have a case in the switch. The scan stops at the
 * first bad option and hands back Action::Error with a message. Conditions that tie two options
 * together are tested after the scan, since options may come in either order. Parsing runs on
 * getopt's global variables, so two calls must not overlap.
 */
#include "tools/devsim/devsim_arguments.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace tamrisk::devsim {
namespace {

// The codes start above the range of a char, so none can be mistaken for the '?' that getopt_long
// returns for a bad option. optNumber has to stay last: the codes from it upward belong to the
// rows of kNumbers. Here it is 270, so row 2, drop-every, has code 272.
enum Option {
    optCircuitTypes = 256,
    optDin,
    optImage,
    optFrames,
    optOnce,
    optServer,
    optName,
    optAlsa,
    optJson,
    optTrafficBadAck,
    optWriteSample,
    optKind,
    optHelp,
    optVersion,
    optNumber,  // kNumbers[c - optNumber]
};

// Values are parsed as long but stored in int fields, so int sets the upper limit.
constexpr long kMax = std::numeric_limits<int>::max();

// The options that take a whole number, each with its range and field.
struct NumberOption {
    // Without the leading dashes, as getopt wants it; the error message puts them back.
    const char* name;
    // Both bounds are themselves allowed.
    long min;
    long max;
    // A function rather than a member pointer, because many of the fields lie nested in device or
    // device.faults. The lambdas capture nothing, so they convert to this plain pointer.
    int& (*field)(DevsimArguments&);
};

// A new numeric option needs only a row here and its help text; the scan finds it by position.
// Where 0 is the field's "off" value the minimum is mostly 1, so that a given option has an
// effect. silent-after and exit-after accept 0 because there 0 has a meaning of its own and -1 is
// "off".
const NumberOption kNumbers[] = {
    {"reply-delay", 0, 600000, [](DevsimArguments& a) -> int& { return a.device.replyDelayMs; }},
    {"drop-reply", 1, kMax, [](DevsimArguments& a) -> int& { return a.device.faults.dropReply; }},
    {"drop-every", 1, kMax, [](DevsimArguments& a) -> int& { return a.device.faults.dropEvery; }},
    {"corrupt-reply", 1, kMax,
     [](DevsimArguments& a) -> int& { return a.device.faults.corruptReply; }},
    {"short-before", 1, kMax,
     [](DevsimArguments& a) -> int& { return a.device.faults.shortBefore; }},
    {"foreign-before", 1, kMax,
     [](DevsimArguments& a) -> int& { return a.device.faults.foreignBefore; }},
    {"duplicate-ack", 1, kMax,
     [](DevsimArguments& a) -> int& { return a.device.faults.duplicateAck; }},
    {"lose-frame", 1, kMax, [](DevsimArguments& a) -> int& { return a.device.faults.loseFrame; }},
    {"silent-after", 0, kMax,
     [](DevsimArguments& a) -> int& { return a.device.faults.silentAfterBlock; }},
    {"silent-for", 0, 3600000,
     [](DevsimArguments& a) -> int& { return a.device.faults.silentForMs; }},
    {"exit-after", 0, kMax,
     [](DevsimArguments& a) -> int& { return a.device.faults.exitAfterBlock; }},
    {"idle-limit", 0, 86400, [](DevsimArguments& a) -> int& { return a.idleLimitS; }},
    {"xrun-every", 1, kMax, [](DevsimArguments& a) -> int& { return a.xrunEvery; }},
    {"xrun-periods", 1, 1000, [](DevsimArguments& a) -> int& { return a.xrunPeriods; }},
    {"traffic", 1, 1000, [](DevsimArguments& a) -> int& { return a.trafficPerCycle; }},
    {"size", 33, 16 << 20, [](DevsimArguments& a) -> int& { return a.sampleSize; }},
};
// An int, because it is added to and compared with getopt's int codes.
constexpr int kNumberCount = static_cast<int>(std::size(kNumbers));

// getopt's table: the options of the enum, then the numbers.
std::vector<option> Options() {
    // The null third member makes getopt_long return the fourth one as its result instead of
    // storing it somewhere.
    std::vector<option> options{
        {"circuit-types", required_argument, nullptr, optCircuitTypes},
        {"din", no_argument, nullptr, optDin},
        {"image", required_argument, nullptr, optImage},
        {"frames", required_argument, nullptr, optFrames},
        {"once", no_argument, nullptr, optOnce},
        {"server", required_argument, nullptr, optServer},
        {"name", required_argument, nullptr, optName},
        {"alsa", no_argument, nullptr, optAlsa},
        {"json", no_argument, nullptr, optJson},
        {"traffic-bad-ack", no_argument, nullptr, optTrafficBadAck},
        {"write-sample", required_argument, nullptr, optWriteSample},
        {"kind", required_argument, nullptr, optKind},
        {"help", no_argument, nullptr, optHelp},
        {"version", no_argument, nullptr, optVersion},
    };
    for (int i = 0; i < kNumberCount; ++i) {
        // Only the pointer to the name is copied; it refers to a string literal, so it outlives
        // the table.
        options.push_back({kNumbers[i].name, required_argument, nullptr, optNumber + i});
    }
    // getopt_long gets no table size and searches until it meets this all-zero entry.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// Decimal, or hexadecimal with 0x; the whole text must be the number.
bool ParseNumber(const char* text, long min, long max, long& value) {
    // Needed for the empty text: strtol would return 0 and leave end at the terminator, so ""
    // would pass as the number 0.
    if (text == nullptr || *text == '\0') return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error would be
    // taken for its own.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix pick the base: 0x7F gives 127.
    const long v = std::strtol(text, &end, 0);
    // Overflow shows in errno, and trailing text in end: "12ms" stops at the m. On failure value
    // keeps what it had.
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    value = v;
    return true;
}

// Takes exactly three numbers. They are gathered in a local array, so a fault in the third leaves
// types as it was.
bool ParseCircuitTypes(const std::string& text, std::array<std::uint8_t, 3>& types) {
    std::array<std::uint8_t, 3> parsed{};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = text.find(',', start);
        // A comma must follow the first two parts and must not follow the third: "1,2" fails at i
        // = 1, "1,2,3,4" at i = 2.
        if ((i < 2) != (comma != std::string::npos)) return false;
        // For the last part npos is passed on as the length, which takes the rest of the text. In
        // "5,,7" the middle part is empty and ParseNumber refuses it.
        const std::string part =
            text.substr(start, comma == std::string::npos ? comma : comma - start);
        long v = 0;
        // A data byte inside a SysEx message has its top bit clear, hence the limit of 127.
        if (!ParseNumber(part.c_str(), 0, 0x7F, v)) return false;
        parsed[i] = static_cast<std::uint8_t>(v);
        // After the third part comma is npos and this wraps to 0, but the loop ends before start
        // is read again.
        start = comma + 1;
    }
    types = parsed;
    return true;
}

}  // namespace

// args[0] is the program's name, as in main; getopt starts with the word after it.
DevsimArguments ParseDevsimArguments(const std::vector<std::string>& args) {
    DevsimArguments result;
    // getopt_long wants char pointers that are not const, so it works on copies. They must live
    // until the scan is over, because optarg points into them.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    // The pointers go into the strings' own buffers, so copies must not grow or change after this
    // loop.
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Sets the error on result and returns a copy, so a caller can write return fail(...). Fields
    // filled before the error stay filled.
    auto fail = [&](std::string text) {
        result.action = DevsimArguments::Action::Error;
        result.error = std::move(text);
        return result;
    };
    // Checks and stores the value for one table row. On false the error is already in result:
    // --traffic 0 gives "--traffic: not a number from 1 to 1000: 0".
    auto number = [&](const NumberOption& option) {
        long v = 0;
        if (!ParseNumber(optarg, option.min, option.max, v)) {
            result.action = DevsimArguments::Action::Error;
            result.error = std::string("--") + option.name + ": not a number from " +
                           std::to_string(option.min) + " to " + std::to_string(option.max) + ": " +
                           (optarg ? optarg : "");
            return false;
        }
        // The cast loses nothing, as no row has a range that goes beyond int.
        option.field(result) = static_cast<int>(v);
        return true;
    };

    // sampleSize has a default of 65536, so its value cannot tell whether --size was given.
    bool sizeGiven = false;
    const std::vector<option> options = Options();
    optind = 0;  // a fresh scan, also when called more than once
    // Keeps getopt from printing to stderr; the message travels in result.error instead.
    opterr = 0;
    int c;
    // The empty string declares no short options, so a word such as -h ends in the default case.
    while ((c = getopt_long(static_cast<int>(copies.size()), argv.data(), "", options.data(),
                            nullptr)) != -1) {
        // Codes of table rows are handled before the switch, which has no case for them.
        if (c >= optNumber && c < optNumber + kNumberCount) {
            if (!number(kNumbers[c - optNumber])) return result;
            sizeGiven = sizeGiven || std::string(kNumbers[c - optNumber].name) == "size";
            continue;
        }
        switch (c) {
            case optCircuitTypes:
                if (!ParseCircuitTypes(optarg, result.device.circuitTypes)) {
                    return fail(std::string("--circuit-types: three numbers from 0 to 127, "
                                            "separated by commas: ") +
                                optarg);
                }
                break;
            case optDin:
                result.device.din = true;
                break;
            case optImage:
                result.imagePath = optarg;
                break;
            case optFrames:
                result.framesPath = optarg;
                break;
            case optOnce:
                result.once = true;
                break;
            case optServer:
                result.server = optarg;
                break;
            case optName:
                // "--name=" does arrive here, with an empty value.
                if (*optarg == '\0') return fail("--name: the client name must not be empty");
                result.clientName = optarg;
                break;
            case optAlsa:
                result.alsa = true;
                break;
            case optJson:
                result.json = true;
                break;
            case optTrafficBadAck:
                result.trafficBadAck = true;
                break;
            case optWriteSample:
                // Below, an empty samplePath means that no sample was asked for, so an empty name
                // would pass unnoticed as a normal run.
                if (*optarg == '\0') return fail("--write-sample: the file name must not be empty");
                result.samplePath = optarg;
                break;
            case optKind:
                // The kind is only validated here; the text itself is kept, and an empty one
                // stands for a choice by extension.
                if (!ParseSampleKind(optarg)) {
                    return fail(std::string("--kind: video, processor or user: ") + optarg);
                }
                result.sampleKind = optarg;
                break;
            case optHelp:
                // Help and version end the scan at once, so later words are not looked at, while
                // an error in an earlier word has already returned.
                result.action = DevsimArguments::Action::Help;
                return result;
            case optVersion:
                result.action = DevsimArguments::Action::Version;
                return result;
            default: {
                const std::string word = optind > 0 && optind <= static_cast<int>(copies.size())
                                             ? args[optind - 1]
                                             : std::string();
                return fail(optopt != 0 ? "option needs a value: " + word
                                        : "unknown option: " + word);
            }
        }
    }
    if (optind < static_cast<int>(copies.size())) {
        return fail("unexpected argument: " + args[optind]);
    }
    // Without a sample file these two would have no effect, so they are refused.
    if (result.samplePath.empty() && (sizeGiven || !result.sampleKind.empty())) {
        return fail("--kind and --size need --write-sample");
    }
    if (!result.samplePath.empty()) result.action = DevsimArguments::Action::WriteSample;
    const FaultOptions& f = result.device.faults;
    // 0 is a valid value for both options, so "not given" is tested as below 0, the default being
    // -1.
    if (f.silentForMs >= 0 && f.silentAfterBlock < 0) {
        return fail("--silent-for needs --silent-after");
    }
    // --traffic accepts 1 or more, so 0 here means it was not given.
    if (result.trafficBadAck && result.trafficPerCycle == 0) {
        return fail("--traffic-bad-ack needs --traffic");
    }
    return result;
}

// Ranges and defaults are written out by hand in this text, for example 33 to 16777216 and 65536
// for --size. A change to kNumbers or to the defaults in DevsimArguments has to be repeated here.
std::string DevsimUsage(const std::string& program) {
    return "Usage: " + program +
           " [OPTION]...\n"
           "A simulated Tamrisk device: a JACK client (or an ALSA sequencer client) with the\n"
           "ports midi_in and midi_out that answers a firmware download like the device.\n"
           "\n"
           "  --circuit-types A,B,C  circuit types reported at reply positions 5, 6, 7 (0..127;\n"
           "                         default 0,0,0)\n"
           "  --reply-delay MS       wait MS milliseconds before each reply\n"
           "  --din                  pace both directions like a 31250 baud DIN cable\n"
           "  --image FILE           on exit, write the received blocks, concatenated, to FILE\n"
           "  --frames FILE          write every received message to FILE, one hex line each\n"
           "  --once                 exit after one completed download, once no host is\n"
           "                         connected to both ports (for a last block sent\n"
           "                         again), at most 13 s after the last frame\n"
           "  --idle-limit S         with --once, give up when nothing has arrived for S\n"
           "                         seconds (default 60; 0: wait for ever)\n"
           "  --server NAME          the JACK server to join (default: the default server)\n"
           "  --name NAME            the client name (default: Tamrisk Simulator)\n"
           "  --alsa                 be an ALSA sequencer client instead of a JACK client\n"
           "  --json                 print the ready line and the end of the run as JSON\n"
           "                         objects, one a line, in place of the text\n"
           "\n"
           "A sample firmware file to flash, then exit:\n"
           "  --write-sample FILE    write a firmware file that this device accepts (its\n"
           "                         CircuitType is the third of --circuit-types)\n"
           "  --kind KIND            video, processor or user (default: by FILE's extension,\n"
           "                         .vtf, .vtr or .vte; otherwise processor)\n"
           "  --size BYTES           the file's size, 33 to 16777216 (default 65536)\n"
           "\n"
           "Faults (replies and acknowledgements count from 1, the product information\n"
           "reply being reply 1 and the initialize acknowledgement reply 2):\n"
           "  --drop-reply N         do not send reply N\n"
           "  --drop-every N         do not send every Nth reply\n"
           "  --corrupt-reply N      send reply N with a wrong checksum\n"
           "  --short-before N       send a frame of 6 bytes before reply N\n"
           "  --foreign-before N     send another manufacturer's frame before reply N\n"
           "  --duplicate-ack N      send acknowledgement N twice\n"
           "  --lose-frame N         take the Nth message received as never heard (the\n"
           "                         request is message 1)\n"
           "  --silent-after K       answer nothing once block K is acknowledged (0: nothing\n"
           "                         at all)\n"
           "  --silent-for MS        end the silence after MS milliseconds (default: never)\n"
           "  --exit-after K         exit once block K is acknowledged (0: at the first frame)\n"
           "  --xrun-every N         JACK: every Nth cycle that sends a reply overruns its\n"
           "                         period once the reply is in its buffer (an xrun)\n"
           "  --xrun-periods P       how many periods such a cycle takes (default 25: a\n"
           "                         synchronous server goes on without a client after 20)\n"
           "\n"
           "Other senders' traffic on midi_out, beside the replies:\n"
           "  --traffic N            N other messages in each JACK cycle (ALSA: every 5 ms):\n"
           "                         another maker's 300-byte SysEx, note-ons and MIDI clock\n"
           "                         in turn (1..1000)\n"
           "  --traffic-bad-ack      one of them an acknowledgement with the device's header\n"
           "                         and a wrong checksum\n"
           "\n"
           "  --help                 show this help\n"
           "  --version              show the version\n"
           "\n"
           "On exit it prints one line: blocks received, frames, replies and errors counted\n"
           "(with --json an object with the fields \"end\", \"blocks_received\", \"frames\",\n"
           "\"replies\", \"errors\", \"faults_played\", \"active_seconds\" and more).\n"
           "\n"
           "Exit status: 0 it ended as asked; 1 it could not join its MIDI service or\n"
           "write a file, or its server went away or --idle-limit ran out; 2 wrong usage.\n";
}

}  // namespace tamrisk::devsim
