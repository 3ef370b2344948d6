// tamrisk-devsim: a simulated device on JACK (or the ALSA sequencer).
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi/mm/run_with_deadline.h"
#include "tools/devsim/device_loop.h"
#include "tools/devsim/device_model.h"
#include "tools/devsim/devsim_arguments.h"
#include "tools/devsim/frame_log.h"
#include "tools/devsim/other_traffic.h"
#include "tools/devsim/run_report.h"
#include "tools/devsim/sample_file.h"
#if defined(TAMRISK_DEVSIM_ALSA)
#include "tools/devsim/alsa_device.h"
#endif
#if defined(TAMRISK_DEVSIM_JACK)
#include "tools/devsim/jack_device.h"
#endif

namespace {

using namespace tamrisk::devsim;

// The handler only raises this flag; loop.Run gets it by reference, so SIGINT or SIGTERM ends the
// run through the usual image, report and close instead of killing the process.
std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop.store(true);
}

// The wording for people, used when JSON output is off; EndName gives the JSON event its fixed
// words. A new LoopEnd needs a case in both, or it prints as an empty text.
const char* EndText(LoopEnd end) {
    switch (end) {
        case LoopEnd::Completed:
            return "download complete";
        case LoopEnd::DeviceExit:
            return "left mid-download as asked";
        case LoopEnd::Stopped:
            return "stopped";
        case LoopEnd::ServiceGone:
            return "the JACK server went away";
        case LoopEnd::Idle:
            return "no download completed, nothing arrived for too long";
    }
    return "";
}

// Closes the transport; false when that did not end within `patience`.
bool CloseWithin(std::unique_ptr<DeviceTransport>& transport, std::chrono::seconds patience) {
    // The close may outlive this call, never the transport: past the
    // deadline the program leaves without destroying either.
    return tamrisk::mm::RunWithDeadline([&transport] { transport.reset(); }, patience);
}

int WriteSampleFile(const std::string& program, const DevsimArguments& args) {
    // An empty kind is worked out from the file's path. A given one must be a name ParseSampleKind
    // knows, because its result is dereferenced without a check.
    const SampleKind kind = args.sampleKind.empty() ? SampleKindFor(args.samplePath)
                                                    : *ParseSampleKind(args.sampleKind);
    const std::uint8_t circuitType = args.device.circuitTypes[2];
    if (!WriteSample(args.samplePath, MakeSample(kind, args.sampleSize, circuitType))) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program.c_str(), args.samplePath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // The block count leaves out 32 bytes and rounds the rest up to blocks of 64: 1056 bytes give
    // (1024 + 63) / 64 = 16, and 1057 give 17.
    std::printf("%s: wrote %s: %s, %d bytes, %d blocks, InitCommand 0x01, CircuitType 0x%02X\n",
                program.c_str(), args.samplePath.c_str(), DescribeSampleKind(kind).c_str(),
                args.sampleSize, (args.sampleSize - 32 + 63) / 64, circuitType);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = "tamrisk-devsim";
    const DevsimArguments args = ParseDevsimArguments(std::vector<std::string>(argv, argv + argc));
    // Only Run goes past this switch. Exit status 2 is kept for bad arguments; a failure in the
    // work itself, here or below, gives 1.
    switch (args.action) {
        case DevsimArguments::Action::Help:
            std::fputs(DevsimUsage(program).c_str(), stdout);
            return 0;
        case DevsimArguments::Action::Version:
            std::printf("%s %s\n", program.c_str(), TAMRISK_VERSION);
            return 0;
        case DevsimArguments::Action::Error:
            std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), args.error.c_str(),
                         program.c_str());
            return 2;
        case DevsimArguments::Action::WriteSample:
            return WriteSampleFile(program, args);
        case DevsimArguments::Action::Run:
            break;
    }

    FrameLog log;
    // The log opens before the device joins a MIDI service, so a path that cannot be written ends
    // the program before any host sees the ports.
    if (!args.framesPath.empty() && !log.Open(args.framesPath)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program.c_str(), args.framesPath.c_str(),
                     std::strerror(errno));
        return 1;
    }

    std::unique_ptr<DeviceTransport> transport;
    std::string where;
    ReadyFacts ready;
    ready.circuitTypes = args.device.circuitTypes;
#if defined(TAMRISK_DEVSIM_JACK)
    // A second, non-owning view of the transport for the JACK counters reported after the run. It
    // stays null with ALSA and dangles once the transport is reset, so all its uses come before
    // CloseWithin.
    const JackDevice* jackDevice = nullptr;
#endif
    if (args.alsa) {
#if !defined(TAMRISK_DEVSIM_ALSA)
        std::fprintf(stderr, "%s: built without the ALSA sequencer\n", program.c_str());
        return 1;
#else
        auto alsa = std::make_unique<AlsaDevice>();
        alsa->PutTraffic(OtherTraffic(args.trafficPerCycle, args.trafficBadAck));
        if (!alsa->Open(args.clientName)) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), alsa->Error().c_str());
            return 1;
        }
        where = "ALSA sequencer client " + std::to_string(alsa->ClientId()) + " \"" +
                args.clientName + "\"";
        ready.service = "alsa";
        ready.client = args.clientName;
        ready.alsaClient = alsa->ClientId();
        transport = std::move(alsa);
#endif
    } else {
#if !defined(TAMRISK_DEVSIM_JACK)
        std::fprintf(stderr, "%s: built without JACK; use --alsa\n", program.c_str());
        return 1;
#else
        auto jack = std::make_unique<JackDevice>();
        // The process callback reads the traffic without a lock and starts inside Open, so the
        // traffic has to be in place first.
        jack->PutTraffic(OtherTraffic(args.trafficPerCycle, args.trafficBadAck));
        if (!jack->Open(args.clientName, args.server, args.xrunEvery, args.xrunPeriods)) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), jack->Error().c_str());
            return 1;
        }
        where = "JACK client \"" + jack->ClientName() + "\"" +
                (args.server.empty() ? std::string() : " on server " + args.server);
        ready.service = "jack";
        // Asked of JACK rather than taken from the arguments: the server may alter a name that is
        // already in use to make it unique.
        ready.client = jack->ClientName();
        ready.server = args.server;
        jackDevice = jack.get();
        transport = std::move(jack);
#endif
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, a reader that closes its end of stdout makes the writes fail instead
    // of ending the process before the image is written and the client closed.
    std::signal(SIGPIPE, SIG_IGN);

    const auto& t = args.device.circuitTypes;
    if (args.json) {
        std::fputs(JsonLine(ReadyEvent(ready)).c_str(), stdout);
    } else {
        std::printf(
            "%s: ready as %s with ports midi_in and midi_out; circuit types %02X %02X %02X\n",
            program.c_str(), where.c_str(), t[0], t[1], t[2]);
    }
    // Into a pipe or file stdout is buffered in blocks; without this flush a program waiting for
    // the ready line would not see it until the buffer fills or the run ends.
    std::fflush(stdout);

    DeviceModel model(args.device);
    DeviceLoop loop(model, *transport, args.framesPath.empty() ? nullptr : &log);
    // The limit becomes Micros before it is multiplied, so the product is formed in that type: 30
    // s give 30'000'000.
    const LoopEnd end = loop.Run(g_stop, args.once, Micros{args.idleLimitS} * 1'000'000);

    // A completed download, a departure that was asked for and a stop count as success; a lost
    // server or an idle timeout does not. A failed image write below turns any of them into 1.
    int status = end == LoopEnd::ServiceGone || end == LoopEnd::Idle ? 1 : 0;
    if (!args.imagePath.empty() && !model.Blocks().WriteImage(args.imagePath)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program.c_str(), args.imagePath.c_str(),
                     std::strerror(errno));
        status = 1;
    }
    std::optional<JackFacts> jackFacts;
#if defined(TAMRISK_DEVSIM_JACK)
    // The facts hold a pointer to the device's wake-up statistics, not a copy, so EndEvent has to
    // read them while the transport still exists.
    if (jackDevice != nullptr) {
        jackFacts = JackFacts{jackDevice->RealTimeLoop(), jackDevice->AnswerWindow(),
                              jackDevice->WindowMisses(), &jackDevice->WakeUps(),
                              jackDevice->Overruns(),     jackDevice->XrunsPlayed(),
                              args.trafficPerCycle,       jackDevice->TrafficLost()};
    }
    if (jackDevice != nullptr && !args.json) {
        std::printf("%s: %s loop, answer window %lld us, missed %llu times; %s\n", program.c_str(),
                    jackDevice->RealTimeLoop() ? "real-time" : "normal",
                    static_cast<long long>(jackDevice->AnswerWindow()),
                    static_cast<unsigned long long>(jackDevice->WindowMisses()),
                    jackDevice->WakeUps().Describe().c_str());
        if (args.trafficPerCycle > 0) {
            std::printf("%s: other traffic: %d messages per cycle, %llu found no room\n",
                        program.c_str(), args.trafficPerCycle,
                        static_cast<unsigned long long>(jackDevice->TrafficLost()));
        }
    }
#endif
    if (args.json) {
        std::optional<DepartureFacts> departure;
        if (loop.Departed()) departure = DepartureFacts{*loop.Departed(), loop.Lingered()};
        std::fputs(JsonLine(EndEvent(end, model, loop.ActiveTime(), jackFacts, departure)).c_str(),
                   stdout);
    } else {
        std::printf("%s: first message to last reply: %.6f s\n", program.c_str(),
                    static_cast<double>(loop.ActiveTime()) / 1e6);
        std::printf("%s: %s: %s\n", program.c_str(), EndText(end), model.Summary().c_str());
    }
    // std::_Exit need not flush stdio buffers, so the end report has to leave here or it could be
    // lost on both quick exits below.
    std::fflush(stdout);
    // Leave without tearing the client down when its server is gone: the
    // library would wait on a server that no longer answers.
    if (end == LoopEnd::ServiceGone) std::_Exit(status);
    // A stopped or hung server never answers the close: it gets a few
    // seconds on a thread of its own, then the program leaves without it.
    if (!CloseWithin(transport, std::chrono::seconds(2))) {
        std::fprintf(stderr, "%s: the MIDI service did not answer; leaving without it\n",
                     program.c_str());
        std::fflush(stdout);
        // A plain return would destroy `transport` while the close may still be using it. The
        // status is 1 even after a complete download.
        std::_Exit(1);
    }
    return status;
}
