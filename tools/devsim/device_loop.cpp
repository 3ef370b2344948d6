#include "tools/devsim/device_loop.h"

namespace tamrisk::devsim {
namespace {

// How long the loop sleeps at most, so that a stop request is seen soon.
constexpr Micros kIdleWaitUs = 50'000;
// A device with the whole download stays while a host is connected: one
// whose last acknowledgement was lost (a late cycle, or a reply that found
// no room beside other traffic) sends the last block again at its 3 s retry
// tick. A host that keeps its ports open is left this long after its last
// message: the retry period and 10 s more.
constexpr Micros kLingerBoundUs = 13'000'000;
// How often it looks whether a host is still connected.
constexpr Micros kHostCheckUs = 100'000;
// Where the service cannot tell whether a host is connected: how long the
// device still waits for a message after the last one.
constexpr Micros kLingerUs = 500'000;

}  // namespace

DeviceLoop::DeviceLoop(DeviceModel& model, DeviceTransport& transport, FrameLog* log)
    : model_(model),
      transport_(transport),
      log_(log),
      assembler_([this](const std::vector<std::uint8_t>& m, std::int64_t start) {
          OnMessage(m, start);
      }) {}

void DeviceLoop::OnMessage(const std::vector<std::uint8_t>& message, Micros start) {
    if (log_ != nullptr) log_->Write(message.data(), message.size());
    if (firstArrival_ < 0) firstArrival_ = start;
    replies_.clear();
    model_.Receive(message.data(), message.size(), start, replies_);
    for (auto& r : replies_) pending_.push_back(std::move(r));
}

void DeviceLoop::SendDue(Micros now) {
    while (!pending_.empty() && pending_.front().due <= now) {
        const auto& frame = pending_.front().bytes;
        if (!transport_.Send(frame.data(), frame.size())) ++sendFailures_;
        lastSend_ = now;
        pending_.pop_front();
    }
}

std::optional<Departure> DeviceLoop::MayLeave(Micros now, Micros lastArrival) {
    if (now - lastArrival >= kLingerBoundUs) return Departure::Bound;
    if (now >= nextHostCheck_) {
        hostConnected_ = transport_.HostConnected();
        nextHostCheck_ = now + kHostCheckUs;
    }
    if (!hostConnected_) {
        if (now - lastArrival >= kLingerUs) return Departure::Quiet;
        return std::nullopt;
    }
    if (!*hostConnected_) return Departure::NoHost;
    return std::nullopt;
}

LoopEnd DeviceLoop::Run(const std::atomic<bool>& stop, bool once, Micros idleLimit) {
    Micros lastArrival = transport_.Now();
    for (;;) {
        if (stop.load()) return LoopEnd::Stopped;
        if (transport_.Gone()) return LoopEnd::ServiceGone;
        const Micros now = transport_.Now();
        if (once && idleLimit > 0 && pending_.empty() && !model_.DownloadComplete() &&
            now - lastArrival >= idleLimit) {
            return LoopEnd::Idle;
        }
        SendDue(now);
        if (pending_.empty()) {
            if (model_.ExitRequested()) {
                transport_.Drain();
                return LoopEnd::DeviceExit;
            }
            if (once && model_.DownloadComplete()) {
                if (completedAt_ < 0) completedAt_ = now;
                if (const auto departure = MayLeave(now, lastArrival)) {
                    transport_.Drain();
                    departure_ = departure;
                    lingered_ = transport_.Now() - completedAt_;
                    return LoopEnd::Completed;
                }
            }
        }
        Micros until = now + kIdleWaitUs;
        if (once && model_.DownloadComplete()) {
            const Micros leave = lastArrival + (hostConnected_ ? kLingerBoundUs : kLingerUs);
            if (leave < until) until = leave;
            if (hostConnected_ && nextHostCheck_ < until) until = nextHostCheck_;
        }
        if (!pending_.empty() && pending_.front().due < until) until = pending_.front().due;
        chunks_.clear();
        transport_.Wait(until, chunks_);
        if (!chunks_.empty()) lastArrival = transport_.Now();
        for (const auto& chunk : chunks_) {
            assembler_.Feed(chunk.bytes.data(), chunk.bytes.size(), chunk.time);
        }
    }
}

}  // namespace tamrisk::devsim
