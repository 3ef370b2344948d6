/*
 * Builds the two JSON events of a run, ready and end, and turns an event into one line of text.
 * The builders only read facts gathered by the caller; enum values become fixed words through the
 * two name functions. What does not apply to a run, such as the JACK part or a departure, is left
 * out rather than written as null. The count of played xruns is the exception: it is 0 without
 * JACK.
 */
#include "tools/devsim/run_report.h"

namespace tamrisk::devsim {

const char* EndName(LoopEnd end) {
    switch (end) {
        case LoopEnd::Completed:
            return "completed";
        case LoopEnd::DeviceExit:
            return "device_exit";
        case LoopEnd::Stopped:
            return "stopped";
        case LoopEnd::ServiceGone:
            return "service_gone";
        case LoopEnd::Idle:
            return "idle";
    }
    return "";
}

const char* DepartureName(Departure why) {
    switch (why) {
        case Departure::NoHost:
            return "no_host";
        case Departure::Bound:
            return "bound";
        case Departure::Quiet:
            return "quiet";
    }
    return "";
}

nlohmann::json ReadyEvent(const ReadyFacts& facts) {
    // nlohmann::json reads a list made up of pairs that start with a string as an object and other
    // lists as arrays, so the ports become an array of two names. Keys come out sorted by name,
    // not in the order written here.
    nlohmann::json event{
        {"event", "ready"},
        {"service", facts.service},
        {"client", facts.client},
        {"ports", {"midi_in", "midi_out"}},
        {"circuit_types", {facts.circuitTypes[0], facts.circuitTypes[1], facts.circuitTypes[2]}}};
    if (facts.service == "jack") event["server"] = facts.server;
    // A negative number means there is no ALSA client to report; 0 counts as a client number and
    // is written.
    if (facts.alsaClient >= 0) event["alsa_client"] = facts.alsaClient;
    return event;
}

nlohmann::json EndEvent(LoopEnd end, const DeviceModel& model, Micros activeTime,
                        const std::optional<JackFacts>& jack,
                        const std::optional<DepartureFacts>& departure) {
    const BlockStore& blocks = model.Blocks();
    const DeviceCounts& counts = model.Counts();
    nlohmann::json frameFaults = nlohmann::json::object();
    // Each kind gets its key even when its count is 0, so the set of keys does not depend on which
    // faults occurred.
    for (int kind = 0; kind < kFrameFaultKinds; ++kind) {
        frameFaults[FrameFaultName(kind)] = counts.faults[kind];
    }
    nlohmann::json event{
        {"event", "end"},
        {"end", EndName(end)},
        {"blocks_announced", blocks.AnnouncedBlocks()},
        {"blocks_received", blocks.DistinctBlocks()},
        {"blocks_repeated", blocks.Repeats()},
        {"complete", blocks.Complete()},
        {"init_command", blocks.InitCommand()},
        {"image_bytes", static_cast<std::uint64_t>(blocks.ImageSize())},
        {"frames", counts.frames},
        {"replies", counts.replies},
        {"unanswered", counts.unanswered},
        {"errors", counts.Errors()},
        {"bad_frames", counts.badFrames},
        {"frame_faults", frameFaults},
        {"bad_block_numbers", counts.badBlockNumbers},
        {"faults_played",
         {{"replies_dropped", counts.dropped},
          {"replies_corrupted", counts.corrupted},
          {"short_frames", counts.shortSent},
          {"foreign_frames", counts.foreignSent},
          {"acks_duplicated", counts.duplicated},
          {"frames_lost", counts.lost},
          {"xruns", jack ? jack->xrunsPlayed : 0}}},
        {"active_seconds", static_cast<double>(activeTime) / 1e6},
    };
    if (departure) {
        event["departure"] = DepartureName(departure->why);
        event["lingered_seconds"] = static_cast<double>(departure->lingered) / 1e6;
    }
    if (jack) {
        const WakeStats empty;
        // A null pointer reads as statistics without any wake-ups. `empty` is a named local so
        // that the reference stays valid until the event is filled.
        const WakeStats& wakeUps = jack->wakeUps != nullptr ? *jack->wakeUps : empty;
        event["jack"] = {{"real_time_loop", jack->realTimeLoop},
                         {"answer_window_us", jack->answerWindowUs},
                         {"window_misses", jack->windowMisses},
                         {"overruns", jack->overruns},
                         {"wake_ups",
                          {{"count", wakeUps.Count()},
                           {"median_us", wakeUps.Quantile(0.5)},
                           {"p99_us", wakeUps.Quantile(0.99)},
                           {"p999_us", wakeUps.Quantile(0.999)},
                           {"max_us", wakeUps.Quantile(1.0)}}},
                         {"traffic_per_cycle", jack->trafficPerCycle},
                         {"traffic_lost", jack->trafficLost}};
    }
    return event;
}

std::string JsonLine(const nlohmann::json& event) {
    // Indent -1 keeps the event on one line. Bytes that are not valid UTF-8, as a client name may
    // hold, are replaced; by default dump would throw on them.
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tamrisk::devsim
