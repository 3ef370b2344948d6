/*
 * Keeps the value between minimum and maximum through both setters, which compare PercentDone
 * before and after to tell whether it moved.
 */
#include "window_logic/gauge_model.h"

#include <algorithm>

namespace tamrisk {

bool GaugeModel::SetRange(std::int32_t minimum, std::int32_t maximum) {
    const int before = PercentDone();
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    // Runs after the maximum is raised to at least the minimum, since std::clamp needs ordered
    // bounds.
    value_ = std::clamp(value_, minimum_, maximum_);
    return PercentDone() != before;
}

bool GaugeModel::SetProgress(std::int32_t value) {
    const int before = PercentDone();
    value_ = std::clamp(value, minimum_, maximum_);
    return PercentDone() != before;
}

int GaugeModel::PercentDone() const {
    // Widened to 64 bits, as a full 32-bit range would overflow the subtraction.
    const std::int64_t span = std::int64_t{maximum_} - minimum_;
    if (span <= 0) return 0;
    return static_cast<int>((std::int64_t{value_} - minimum_) * 100 / span);
}

std::string GaugeModel::PercentText() const {
    return std::to_string(PercentDone()) + '%';
}

}  // namespace tamrisk
