// How long the device loop took to wake after the callback handed it a
// message: the figure the callback's answer window has to cover.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "tools/devsim/din_pacing.h"

namespace tamrisk::devsim {

class WakeStats {
public:
    void Add(Micros us) {
        if (samples_.size() < kMaxSamples) samples_.push_back(us < 0 ? 0 : us);
    }
    std::size_t Count() const { return samples_.size(); }
    // The smallest sample that `fraction` of all samples do not exceed.
    Micros Quantile(double fraction) const {
        if (samples_.empty()) return 0;
        std::vector<Micros> sorted = samples_;
        std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size()));
        if (index >= sorted.size()) index = sorted.size() - 1;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index),
                         sorted.end());
        return sorted[index];
    }
    // "N wake-ups: median A us, 99% B us, 99.9% C us, max D us"
    std::string Describe() const {
        if (samples_.empty()) return "0 wake-ups";
        return std::to_string(samples_.size()) + " wake-ups: median " +
               std::to_string(Quantile(0.5)) + " us, 99% " + std::to_string(Quantile(0.99)) +
               " us, 99.9% " + std::to_string(Quantile(0.999)) + " us, max " +
               std::to_string(*std::max_element(samples_.begin(), samples_.end())) + " us";
    }

private:
    static constexpr std::size_t kMaxSamples = 1 << 20;
    std::vector<Micros> samples_;
};

}  // namespace tamrisk::devsim
