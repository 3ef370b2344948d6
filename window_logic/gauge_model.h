// What the download dialog's gauge shows: a range, a value clamped into it
// and the whole-number percentage that the drawing follows.
#pragma once

#include <cstdint>
#include <string>

namespace tamrisk {

class GaugeModel {
public:
    // A range given upside down is taken as empty at its minimum. Each
    // returns whether the percentage changed, the one reason to redraw.
    bool SetRange(std::int32_t minimum, std::int32_t maximum);
    bool SetProgress(std::int32_t value);

    std::int32_t MinValue() const { return minimum_; }
    std::int32_t MaxValue() const { return maximum_; }
    std::int32_t Progress() const { return value_; }
    // (value - min) * 100 / (max - min), truncated; 0 for an empty range.
    int PercentDone() const;
    // "33%"
    std::string PercentText() const;
    // How much of `innerWidth` pixels is filled black, truncated.
    int FilledWidth(int innerWidth) const { return innerWidth * PercentDone() / 100; }

private:
    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 100;
    std::int32_t value_ = 0;
};

}  // namespace tamrisk
