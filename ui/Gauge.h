// A horizontal progress gauge: black fill from the left over white, the
// whole-number percentage centred in the colour opposite to what lies under
// each of its pixels.
#pragma once

#include <QWidget>
#include <cstdint>

#include "window_logic/gauge_model.h"

namespace tamrisk {

class TGauge : public QWidget {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent = nullptr);

    // The value is clamped into the range; a range given upside down is
    // taken as empty at its minimum.
    void SetRange(std::int32_t minimum, std::int32_t maximum);
    void SetProgress(std::int32_t value);

    std::int32_t MinValue() const { return model_.MinValue(); }
    std::int32_t MaxValue() const { return model_.MaxValue(); }
    std::int32_t Progress() const { return model_.Progress(); }
    // (value - min) * 100 / (max - min), truncated; 0 for an empty range.
    int PercentDone() const { return model_.PercentDone(); }

    QSize sizeHint() const override { return {150, 25}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GaugeModel model_;
};

}  // namespace tamrisk
