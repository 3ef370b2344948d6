// The command line of tamrisk-devsim.
#pragma once

#include <string>
#include <vector>

#include "tools/devsim/device_options.h"
#include "tools/devsim/sample_file.h"

namespace tamrisk::devsim {

struct DevsimArguments {
    enum class Action { Run, WriteSample, Help, Version, Error };
    Action action = Action::Run;
    std::string error;  // for Action::Error

    DeviceOptions device;
    std::string imagePath;   // write the received image here on exit
    std::string framesPath;  // log every received message here
    std::string server;      // JACK server name; empty: the default one
    std::string clientName = "Tamrisk Simulator";
    bool once = false;
    int idleLimitS = 60;  // with once: leave after this long without input; 0: never
    int xrunEvery = 0;    // every Nth cycle that sends overruns its period; 0: never
    // How many periods such a cycle takes. A synchronous server waits 20
    // periods for a late client before it goes on without it.
    int xrunPeriods = 25;
    // Other senders' messages put on midi_out beside the replies, so many in
    // each process cycle (every 5 ms on the sequencer); 0: none.
    int trafficPerCycle = 0;
    bool trafficBadAck = false;  // one of them a damaged acknowledgement
    bool alsa = false;
    bool json = false;  // the ready line and the end as JSON objects
    // --write-sample: the file, its kind (empty: by the file's extension)
    // and its size in bytes.
    std::string samplePath;
    std::string sampleKind;
    int sampleSize = 65536;
};

DevsimArguments ParseDevsimArguments(const std::vector<std::string>& args);
std::string DevsimUsage(const std::string& program);

}  // namespace tamrisk::devsim
