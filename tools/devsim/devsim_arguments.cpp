#include "tools/devsim/devsim_arguments.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace tamrisk::devsim {
namespace {

enum Option {
    optCircuitTypes = 256,
    optReplyDelay,
    optDin,
    optDropReply,
    optDropEvery,
    optCorruptReply,
    optShortBefore,
    optForeignBefore,
    optDuplicateAck,
    optSilentAfter,
    optSilentFor,
    optExitAfter,
    optImage,
    optFrames,
    optOnce,
    optIdleLimit,
    optXrunEvery,
    optXrunPeriods,
    optServer,
    optName,
    optAlsa,
    optHelp,
    optVersion,
};

const option kOptions[] = {
    {"circuit-types", required_argument, nullptr, optCircuitTypes},
    {"reply-delay", required_argument, nullptr, optReplyDelay},
    {"din", no_argument, nullptr, optDin},
    {"drop-reply", required_argument, nullptr, optDropReply},
    {"drop-every", required_argument, nullptr, optDropEvery},
    {"corrupt-reply", required_argument, nullptr, optCorruptReply},
    {"short-before", required_argument, nullptr, optShortBefore},
    {"foreign-before", required_argument, nullptr, optForeignBefore},
    {"duplicate-ack", required_argument, nullptr, optDuplicateAck},
    {"silent-after", required_argument, nullptr, optSilentAfter},
    {"silent-for", required_argument, nullptr, optSilentFor},
    {"exit-after", required_argument, nullptr, optExitAfter},
    {"image", required_argument, nullptr, optImage},
    {"frames", required_argument, nullptr, optFrames},
    {"once", no_argument, nullptr, optOnce},
    {"idle-limit", required_argument, nullptr, optIdleLimit},
    {"xrun-every", required_argument, nullptr, optXrunEvery},
    {"xrun-periods", required_argument, nullptr, optXrunPeriods},
    {"server", required_argument, nullptr, optServer},
    {"name", required_argument, nullptr, optName},
    {"alsa", no_argument, nullptr, optAlsa},
    {"help", no_argument, nullptr, optHelp},
    {"version", no_argument, nullptr, optVersion},
    {nullptr, 0, nullptr, 0},
};

// Decimal, or hexadecimal with 0x; the whole text must be the number.
bool ParseNumber(const char* text, long min, long max, long& value) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    value = v;
    return true;
}

bool ParseCircuitTypes(const std::string& text, std::array<std::uint8_t, 3>& types) {
    std::array<std::uint8_t, 3> parsed{};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = text.find(',', start);
        if ((i < 2) != (comma != std::string::npos)) return false;
        const std::string part =
            text.substr(start, comma == std::string::npos ? comma : comma - start);
        long v = 0;
        if (!ParseNumber(part.c_str(), 0, 0x7F, v)) return false;
        parsed[i] = static_cast<std::uint8_t>(v);
        start = comma + 1;
    }
    types = parsed;
    return true;
}

}  // namespace

DevsimArguments ParseDevsimArguments(const std::vector<std::string>& args) {
    DevsimArguments result;
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    auto fail = [&](std::string text) {
        result.action = DevsimArguments::Action::Error;
        result.error = std::move(text);
        return result;
    };
    auto number = [&](const char* name, long min, long max, int& field) {
        long v = 0;
        if (!ParseNumber(optarg, min, max, v)) {
            result.action = DevsimArguments::Action::Error;
            result.error = std::string("--") + name + ": not a number from " + std::to_string(min) +
                           " to " + std::to_string(max) + ": " + (optarg ? optarg : "");
            return false;
        }
        field = static_cast<int>(v);
        return true;
    };

    constexpr long kMax = std::numeric_limits<int>::max();
    optind = 0;  // a fresh scan, also when called more than once
    opterr = 0;
    FaultOptions& f = result.device.faults;
    int c;
    while ((c = getopt_long(static_cast<int>(copies.size()), argv.data(), "", kOptions, nullptr)) !=
           -1) {
        bool ok = true;
        switch (c) {
            case optCircuitTypes:
                if (!ParseCircuitTypes(optarg, result.device.circuitTypes)) {
                    return fail(std::string("--circuit-types: three numbers from 0 to 127, "
                                            "separated by commas: ") +
                                optarg);
                }
                break;
            case optReplyDelay:
                ok = number("reply-delay", 0, 600000, result.device.replyDelayMs);
                break;
            case optDin:
                result.device.din = true;
                break;
            case optDropReply:
                ok = number("drop-reply", 1, kMax, f.dropReply);
                break;
            case optDropEvery:
                ok = number("drop-every", 1, kMax, f.dropEvery);
                break;
            case optCorruptReply:
                ok = number("corrupt-reply", 1, kMax, f.corruptReply);
                break;
            case optShortBefore:
                ok = number("short-before", 1, kMax, f.shortBefore);
                break;
            case optForeignBefore:
                ok = number("foreign-before", 1, kMax, f.foreignBefore);
                break;
            case optDuplicateAck:
                ok = number("duplicate-ack", 1, kMax, f.duplicateAck);
                break;
            case optSilentAfter:
                ok = number("silent-after", 0, kMax, f.silentAfterBlock);
                break;
            case optSilentFor:
                ok = number("silent-for", 0, 3600000, f.silentForMs);
                break;
            case optExitAfter:
                ok = number("exit-after", 0, kMax, f.exitAfterBlock);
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
            case optIdleLimit:
                ok = number("idle-limit", 0, 86400, result.idleLimitS);
                break;
            case optXrunEvery:
                ok = number("xrun-every", 1, kMax, result.xrunEvery);
                break;
            case optXrunPeriods:
                ok = number("xrun-periods", 1, 1000, result.xrunPeriods);
                break;
            case optServer:
                result.server = optarg;
                break;
            case optName:
                if (*optarg == '\0') return fail("--name: the client name must not be empty");
                result.clientName = optarg;
                break;
            case optAlsa:
                result.alsa = true;
                break;
            case optHelp:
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
        if (!ok) return result;
    }
    if (optind < static_cast<int>(copies.size())) {
        return fail("unexpected argument: " + args[optind]);
    }
    if (f.silentForMs >= 0 && f.silentAfterBlock < 0) {
        return fail("--silent-for needs --silent-after");
    }
    return result;
}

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
           "  --once                 exit after one completed download\n"
           "  --idle-limit S         with --once, give up when nothing has arrived for S\n"
           "                         seconds (default 60; 0: wait for ever)\n"
           "  --server NAME          the JACK server to join (default: the default server)\n"
           "  --name NAME            the client name (default: Tamrisk Simulator)\n"
           "  --alsa                 be an ALSA sequencer client instead of a JACK client\n"
           "\n"
           "Faults (replies and acknowledgements count from 1, the product information\n"
           "reply being reply 1 and the initialize acknowledgement reply 2):\n"
           "  --drop-reply N         do not send reply N\n"
           "  --drop-every N         do not send every Nth reply\n"
           "  --corrupt-reply N      send reply N with a wrong checksum\n"
           "  --short-before N       send a frame of 6 bytes before reply N\n"
           "  --foreign-before N     send another manufacturer's frame before reply N\n"
           "  --duplicate-ack N      send acknowledgement N twice\n"
           "  --silent-after K       answer nothing once block K is acknowledged (0: nothing\n"
           "                         at all)\n"
           "  --silent-for MS        end the silence after MS milliseconds (default: never)\n"
           "  --exit-after K         exit once block K is acknowledged (0: at the first frame)\n"
           "  --xrun-every N         JACK: every Nth cycle that sends a reply overruns its\n"
           "                         period once the reply is in its buffer (an xrun)\n"
           "  --xrun-periods P       how many periods such a cycle takes (default 25: a\n"
           "                         synchronous server goes on without a client after 20)\n"
           "\n"
           "  --help                 show this help\n"
           "  --version              show the version\n"
           "\n"
           "On exit it prints one line: blocks received, frames, replies and errors counted.\n";
}

}  // namespace tamrisk::devsim
