// tamrisk-flash-cli: the download engine with a terminal in place of the window.
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "engine/firmware_image.h"
#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "midi/mm/mm_api.h"
#include "midi/ports/midi_port_list.h"
#include "tools/flash_cli/cli_arguments.h"
#include "tools/flash_cli/exit_codes.h"
#include "tools/flash_cli/flash_cli.h"
#include "tools/flash_cli/host_events.h"
#include "tools/flash_cli/json_view.h"
#include "tools/flash_cli/midi_services.h"
#include "tools/flash_cli/port_choice.h"
#include "tools/flash_cli/port_listing.h"
#include "tools/flash_cli/port_wait.h"
#include "tools/flash_cli/program_end.h"
#include "tools/flash_cli/terminal.h"
#include "tools/flash_cli/terminal_view.h"
#include "tools/flash_cli/trace_file.h"
#include "trace/debug_trace.h"

using namespace tamrisk;
using namespace tamrisk::cli;

namespace {

void Error(const std::string& text) {
    std::fprintf(stderr, "tamrisk-flash-cli: %s\n", text.c_str());
}

// The name of the port with device number `device`; empty for none.
std::string NameOf(const std::vector<std::string>& names, const std::vector<std::int32_t>& devices,
                   std::int32_t device) {
    for (std::size_t i = 0; i < names.size() && i < devices.size(); ++i) {
        if (devices[i] == device) return names[i];
    }
    return {};
}

// The trace goes nowhere unless asked for: its hex dumps would bury the
// progress line. Returns an exit code, or -1 to go on.
int SetUpTrace(const CliArguments& args) {
    const std::string& path = args.tracePath;
    if (path.empty()) {
        SetTraceSink([](std::string_view) {});
        return -1;
    }
    if (path == "-") return -1;  // the default sink: standard error
    const TraceFileResult opened = OpenTraceFile(path, args.file);
    if (opened.ok) return -1;
    Error(opened.error);
    return opened.sameAsFirmware ? kExitUsage : kExitSetupFailure;
}

// A request to the MIDI service is still waiting inside its library: an
// orderly exit would tear the client down under it, or wait on it again.
// `view`: the run's, when it has one. A run that had already ended well (a
// download complete, a probe answered) keeps its exit code 0 and says only
// that the ports could not be closed cleanly.
[[noreturn]] void LeaveWithoutTheService(CliView* view = nullptr, int code = kExitSendFailure) {
    const bool ended = code == kExitComplete;
    const int exitCode = ended ? kExitComplete : kExitSendFailure;
    const std::string text = std::string("tamrisk-flash-cli: ") +
                             (ended ? texts::kServiceUnansweredAtClose : texts::kServiceUnanswered);
    if (view != nullptr) {
        view->Line(text, true);
        view->Exit(exitCode);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    LeaveNow(exitCode);
}

// The view the arguments ask for; the text view writes the flasher's own
// errors with its name before them.
struct Views {
    explicit Views(const CliArguments& args) : terminal(TerminalOptions(args)) {}
    static TerminalView::Options TerminalOptions(const CliArguments& args) {
        TerminalView::Options options;
        options.updatingLine = IsTerminal(kStdout);
        options.verbose = args.verbose;
        return options;
    }
    CliView& For(const CliArguments& args) {
        if (args.json) return json;
        return terminal;
    }
    TerminalView terminal;
    JsonView json;
};

void ErrorTo(CliView& view, const CliArguments& args, const std::string& text) {
    if (args.json)
        view.Line(text, true);
    else
        Error(text);
}

// Beside the system's text: when there is no port of a kind at all, the
// likely cause.
void ExplainMissingPorts(CliView& view, const CliArguments& args, const MidiPortList& ports) {
    if (ports.inputNames.empty())
        ErrorTo(view, args, NoInputPortsText());
    else if (ports.outputNames.empty())
        ErrorTo(view, args, NoOutputPortsText());
}

// The ports the arguments name, or the defaults.
struct PortsFound {
    MidiPortList list;
    std::int32_t in = -1, out = -1;
    std::vector<std::string> errors;  // of the ports named
    bool missing = false;             // a port is not there (yet); nothing else is wrong
    bool defaultMissing = false;      // no port of a kind to choose by default
    bool inFound = true, outFound = true;
    bool Ok() const { return errors.empty() && !defaultMissing; }
};

PortsFound FindPorts(const CliArguments& args) {
    PortsFound found;
    found.list = ListMidiPorts();
    if (MidiServiceUnanswered()) LeaveWithoutTheService();
    const MidiPortList& ports = found.list;
    found.in = ports.InputDevice(ports.defaultInput);
    found.out = ports.OutputDevice(ports.defaultOutput);
    bool missing = true;
    if (args.inGiven) {
        const PortChoice c = ChoosePort(args.inPort, ports.inputNames, ports.inputDevices, "input");
        if (!c.Ok()) {
            found.errors.push_back(c.error);
            if (ports.inputNames.empty()) found.errors.push_back(NoInputPortsText());
            missing = missing && c.missing;
        }
        found.in = c.device;
    } else if (found.in < 0) {
        found.defaultMissing = true;
    }
    found.inFound = found.in >= 0;
    if (args.outGiven) {
        const PortChoice c =
            ChoosePort(args.outPort, ports.outputNames, ports.outputDevices, "output");
        if (!c.Ok()) {
            found.errors.push_back(c.error);
            if (ports.outputNames.empty()) found.errors.push_back(NoOutputPortsText());
            missing = missing && c.missing;
        }
        found.out = c.device;
    } else if (found.out < 0) {
        found.defaultMissing = true;
    }
    found.outFound = found.out >= 0;
    found.missing = !found.Ok() && missing;
    return found;
}

std::string InputWanted(const CliArguments& args) {
    return args.inGiven ? "the input port \"" + args.inPort + "\"" : std::string("an input port");
}

std::string OutputWanted(const CliArguments& args) {
    return args.outGiven ? "the output port \"" + args.outPort + "\""
                         : std::string("an output port");
}

std::string WaitingText(const CliArguments& args) {
    return "Waiting for " + InputWanted(args) + " and " + OutputWanted(args) + " to appear" +
           PortWatchNote();
}

// What was still missing when the wait ran out.
std::string GaveUpText(const CliArguments& args, const PortsFound& found) {
    std::string what;
    if (!found.inFound) what = InputWanted(args);
    if (!found.outFound) what += (what.empty() ? "" : " and ") + OutputWanted(args);
    if (what.empty()) what = InputWanted(args) + " and " + OutputWanted(args);
    return "gave up waiting for " + what + " after " + std::to_string(args.waitSeconds) + " s";
}

// The client part of a "client:port" name.
std::string DeviceOf(const std::string& port) {
    return port.substr(0, port.find(':'));
}

// The default rule picks the first input and the last hardware output,
// which need not be one device's pair.
void NoteTwoDevices(CliView& view, const CliArguments& args, const ChosenPorts& chosen) {
    if (args.inGiven && args.outGiven) return;
    if (chosen.inName.empty() || chosen.outName.empty()) return;
    if (DeviceOf(chosen.inName) == DeviceOf(chosen.outName)) return;
    view.Line("Note: the input \"" + chosen.inName + "\" and the output \"" + chosen.outName +
                  "\" belong to different devices; --in and --out choose others",
              true);
}

RunCounts CountsOf(const DownloadCounts& download) {
    const ServiceRepairs repairs = MidiServiceRepairs();
    return {download.framesSent,     download.resends,       download.repliesIgnored,
            download.checksumErrors, repairs.repliesDropped, repairs.handedOverAgain};
}

int Flash(const CliArguments& args, CliView& view) {
    // An interrupt (SIGINT, SIGTERM, SIGHUP) ends the wait for the ports at
    // once, and the download the way Cancel does, closing the ports.
    bool interrupted = false;
    std::function<void()> onInterrupt;
    Interrupts interrupts([&] {
        if (interrupted && !onInterrupt) return;
        interrupted = true;
        view.Line("Interrupted", true);
        if (onInterrupt) onInterrupt();
    });

    PortsFound found = FindPorts(args);
    if (!found.Ok() && found.missing && args.wait) {
        view.Line(WaitingText(args));
        PortWait wait;
        onInterrupt = [&] { wait.Interrupt(); };
        const PortWait::Result result = wait.Run(
            [&] {
                found = FindPorts(args);
                return found.Ok();
            },
            args.waitSeconds);
        onInterrupt = nullptr;
        if (result == PortWait::Result::Interrupted) return kExitCancelled;
        if (result == PortWait::Result::TimedOut) {
            ErrorTo(view, args, GaveUpText(args, found));
            for (const std::string& error : found.errors) ErrorTo(view, args, error);
            if (found.errors.empty()) ExplainMissingPorts(view, args, found.list);
            return kExitSetupFailure;
        }
    }
    // Without ports of a kind, the open below says so with its own text.
    if (!found.errors.empty()) {
        for (const std::string& error : found.errors) ErrorTo(view, args, error);
        return kExitUsage;
    }
    const MidiPortList& ports = found.list;
    const std::int32_t in = found.in, out = found.out;
    const ChosenPorts chosen{in, out, NameOf(ports.inputNames, ports.inputDevices, in),
                             NameOf(ports.outputNames, ports.outputDevices, out)};
    view.PortsChosen(chosen);
    NoteTwoDevices(view, args, chosen);

    // A script reading JSON answers no prompt.
    FlashCli cli(view, !args.json && IsTerminal(kStdin), args.retries);
    cli.NameOutput(chosen.outName);
    if (interrupted) return kExitCancelled;
    onInterrupt = [&] { cli.Interrupt(); };

    int code = kExitSetupFailure;
    try {
        code = ExitCodeFor(args.action == CliArguments::Action::Probe
                               ? cli.Probe(in, out, args.file)
                               : cli.Download(in, out, args.file));
    } catch (const SetupFailure& failure) {
        view.Line(failure.what(), true);
        if (!failure.Reason().empty()) view.Reason(failure.Reason());
        ExplainMissingPorts(view, args, ports);
    }
    onInterrupt = nullptr;
    view.Counted(CountsOf(cli.Runner().Protocol().Counts()));
    if (MidiServiceUnanswered()) LeaveWithoutTheService(&view, code);
    return code;
}

int Run(int argc, char** argv) {
    HostApplication host(argc, argv);

    const CliArguments args = ParseCliArguments(std::vector<std::string>(argv, argv + argc));
    switch (args.action) {
        case CliArguments::Action::Help:
            std::fputs(CliUsage().c_str(), stdout);
            return kExitComplete;
        case CliArguments::Action::Version:
            std::printf("tamrisk-flash-cli %s\n", TAMRISK_VERSION);
            return kExitComplete;
        case CliArguments::Action::Error:
            Error(args.error);
            std::fputs("Try 'tamrisk-flash-cli --help'.\n", stderr);
            return kExitUsage;
        default:
            break;
    }
    if (const int failed = SetUpTrace(args); failed >= 0) return failed;

    switch (args.action) {
        case CliArguments::Action::List: {
            const MidiPortList ports = ListMidiPorts();
            std::fputs(FormatServices(MidiServices()).c_str(), stdout);
            std::fputs(FormatPortList(ports).c_str(), stdout);
            if (MidiServiceUnanswered()) LeaveWithoutTheService();
            return kExitComplete;
        }
        case CliArguments::Action::Info: {
            FirmwareImage image;
            try {
                image.LoadFile(args.file);
            } catch (const SetupFailure& failure) {
                std::fprintf(stderr, "%s\n", failure.what());
                if (!failure.Reason().empty())
                    std::fprintf(stderr, "  %s\n", failure.Reason().c_str());
                return kExitSetupFailure;
            }
            std::fputs(FormatImageInfo(args.file, image).c_str(), stdout);
            return kExitComplete;
        }
        default: {
            Views views(args);
            CliView& view = views.For(args);
            const int code = Flash(args, view);
            view.Exit(code);
            return code;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    InstallMidiServices();
    // Memory that cannot be had ends the program like a set-up failure.
    try {
        return EndProgram(Run(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", texts::kOutOfMemory);
        return EndProgram(kExitSetupFailure);
    }
}
