/*
 * Feeds each incoming chunk, stamped in microseconds since construction, through the SysEx
 * assembler, whose callback runs the model and queues its frames at epoch_ plus their due time.
 * One mutex covers both message handling and Inspect, so a reader never sees the model
 * mid-message.
 */
#include "tools/devsim/loopback_device_model.h"

namespace tamrisk::devsim {

LoopbackDeviceModel::LoopbackDeviceModel(const DeviceOptions& options)
    : model_(options),
      assembler_([this](const std::vector<std::uint8_t>& message, std::int64_t start) {
          out_.clear();
          model_.Receive(message.data(), message.size(), start, out_);
          for (const auto& frame : out_) {
              replies_->SendAt(epoch_ + std::chrono::microseconds(frame.due), frame.bytes.data(),
                               frame.bytes.size());
          }
      }) {}

void LoopbackDeviceModel::OnMessage(const std::uint8_t* bytes, std::size_t count,
                                    mm::LoopbackReplies& replies) {
    std::lock_guard lock(mutex_);
    // The device leaves: from then on it hears nothing, like a cable pulled.
    if (model_.ExitRequested()) return;
    // The assembler's callback has no parameter for the replies and dereferences this pointer
    // unchecked, so it must be set before Feed.
    replies_ = &replies;
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - epoch_).count();
    assembler_.Feed(bytes, count, now);
    replies_ = nullptr;
}

void LoopbackDeviceModel::Inspect(const std::function<void(const DeviceModel&)>& fn) const {
    std::lock_guard lock(mutex_);
    fn(model_);
}

}  // namespace tamrisk::devsim
