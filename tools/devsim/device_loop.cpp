#include "tools/devsim/device_loop.h"

namespace tamrisk::devsim {
namespace {

// How long the loop sleeps at most, so that a stop request is seen soon.
constexpr Micros kIdleWaitUs = 50'000;
// How long a device with the whole download still answers: a host whose
// last acknowledgement was lost (or dropped after an xrun) sends the last
// block again.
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

LoopEnd DeviceLoop::Run(const std::atomic<bool>& stop, bool once, Micros idleLimit) {
    Micros lastArrival = transport_.Now();
    for (;;) {
        if (stop.load()) return LoopEnd::Stopped;
        if (transport_.Gone()) return LoopEnd::ServiceGone;
        const Micros now = transport_.Now();
        if (once && idleLimit > 0 && pending_.empty() && now - lastArrival >= idleLimit) {
            return LoopEnd::Idle;
        }
        SendDue(now);
        if (pending_.empty()) {
            if (model_.ExitRequested()) {
                transport_.Drain();
                return LoopEnd::DeviceExit;
            }
            if (once && model_.DownloadComplete() && now - lastArrival >= kLingerUs) {
                transport_.Drain();
                return LoopEnd::Completed;
            }
        }
        Micros until = now + kIdleWaitUs;
        if (once && model_.DownloadComplete() && lastArrival + kLingerUs < until) {
            until = lastArrival + kLingerUs;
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
