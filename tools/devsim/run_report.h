// What tamrisk-devsim tells of a run in a form meant for scripts: with
// --json its ready line and its end are each one JSON object on a line,
// in place of the text. The field names are part of the program's
// interface (see its manual page).
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tools/devsim/device_loop.h"
#include "tools/devsim/device_model.h"
#include "tools/devsim/wake_stats.h"

namespace tamrisk::devsim {

// Where the device can be found.
struct ReadyFacts {
    std::string service;  // "jack" or "alsa"
    std::string client;   // the client's name as the service shows it
    std::string server;   // JACK: the server named (empty: the default one)
    int alsaClient = -1;  // ALSA: the sequencer client number
    std::array<std::uint8_t, 3> circuitTypes{};
};

// How the JACK client's loop fared.
struct JackFacts {
    bool realTimeLoop = false;
    Micros answerWindowUs = 0;
    std::uint64_t windowMisses = 0;
    const WakeStats* wakeUps = nullptr;
    std::uint64_t overruns = 0;
    std::uint64_t xrunsPlayed = 0;
    int trafficPerCycle = 0;
    std::uint64_t trafficLost = 0;
};

// With --once, how the device left after the whole download.
struct DepartureFacts {
    Departure why = Departure::NoHost;
    Micros lingered = 0;  // from answering the whole download to leaving
};

// The name of an end in the "end" field.
const char* EndName(LoopEnd end);
// The name of a departure in the "departure" field.
const char* DepartureName(Departure why);

nlohmann::json ReadyEvent(const ReadyFacts& facts);
nlohmann::json EndEvent(LoopEnd end, const DeviceModel& model, Micros activeTime,
                        const std::optional<JackFacts>& jack,
                        const std::optional<DepartureFacts>& departure = std::nullopt);

// One object as a line: keys in the order of their names.
std::string JsonLine(const nlohmann::json& event);

}  // namespace tamrisk::devsim
