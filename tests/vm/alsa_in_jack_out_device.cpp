// A device that hears on the ALSA sequencer and answers on JACK, as a
// device behind two services would: the simulated device's model over the
// ALSA client NAME-seq's midi_in and the JACK client NAME's midi_out (two
// names, so that each port has one). It takes
// tamrisk-devsim's options (--server, --name, --xrun-every, --image, --once
// ..., --json); --alsa is implied. Test-only: the guest runs it against the
// flasher with --out on the sequencer and --in on JACK.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/devsim/alsa_device.h"
#include "tools/devsim/device_loop.h"
#include "tools/devsim/device_model.h"
#include "tools/devsim/devsim_arguments.h"
#include "tools/devsim/jack_device.h"
#include "tools/devsim/run_report.h"

namespace {

using namespace tamrisk::devsim;

std::atomic<bool> g_stop{false};
void OnSignal(int) {
    g_stop.store(true);
}

// Bytes in from the sequencer, replies out on JACK, on the sequencer's clock.
class SplitTransport final : public DeviceTransport {
public:
    SplitTransport(AlsaDevice& in, JackDevice& out) : in_(in), out_(out) {}
    Micros Now() override { return in_.Now(); }
    void Wait(Micros until, std::vector<ReceivedChunk>& chunks) override {
        in_.Wait(until, chunks);
    }
    bool Send(const std::uint8_t* bytes, std::size_t count) override {
        return out_.Send(bytes, count);
    }
    void Drain() override { out_.Drain(); }
    bool Gone() override { return out_.Gone(); }

private:
    AlsaDevice& in_;
    JackDevice& out_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string program = "alsa-in-jack-out-device";
    const DevsimArguments args = ParseDevsimArguments(std::vector<std::string>(argv, argv + argc));
    if (args.action != DevsimArguments::Action::Run) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(),
                     args.error.empty() ? "only a device run is offered" : args.error.c_str());
        return 2;
    }
    AlsaDevice in;
    if (!in.Open(args.clientName + "-seq")) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), in.Error().c_str());
        return 1;
    }
    JackDevice out;
    if (!out.Open(args.clientName, args.server, args.xrunEvery, args.xrunPeriods)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), out.Error().c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (args.json) {
        // Found on JACK by its name, on the sequencer by its number.
        const ReadyFacts ready{"jack", out.ClientName(), args.server, in.ClientId(),
                               args.device.circuitTypes};
        std::fputs(JsonLine(ReadyEvent(ready)).c_str(), stdout);
    } else {
        std::printf("%s: ready as ALSA client %d and JACK client \"%s\"\n", program.c_str(),
                    in.ClientId(), out.ClientName().c_str());
    }
    std::fflush(stdout);

    SplitTransport transport(in, out);
    DeviceModel model(args.device);
    DeviceLoop loop(model, transport);
    const LoopEnd end = loop.Run(g_stop, args.once, Micros{args.idleLimitS} * 1'000'000);
    int status = end == LoopEnd::ServiceGone || end == LoopEnd::Idle ? 1 : 0;
    if (!args.imagePath.empty() && !model.Blocks().WriteImage(args.imagePath)) status = 1;
    if (args.json) {
        std::fputs(JsonLine(EndEvent(end, model, loop.ActiveTime(), std::nullopt)).c_str(), stdout);
    } else {
        std::printf("%s: %s\n", program.c_str(), model.Summary().c_str());
    }
    std::fflush(stdout);
    return status;
}
