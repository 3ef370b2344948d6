#include "ui/Gauge.h"

#include <QPainter>
#include <algorithm>

namespace tamrisk {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TGauge::SetRange(std::int32_t minimum, std::int32_t maximum) {
    const int before = PercentDone();
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    value_ = std::clamp(value_, minimum_, maximum_);
    Changed(before);
}

void TGauge::SetProgress(std::int32_t value) {
    const int before = PercentDone();
    value_ = std::clamp(value, minimum_, maximum_);
    Changed(before);
}

int TGauge::PercentDone() const {
    const std::int64_t span = std::int64_t{maximum_} - minimum_;
    if (span <= 0) return 0;
    return static_cast<int>((std::int64_t{value_} - minimum_) * 100 / span);
}

void TGauge::Changed(int percentBefore) {
    if (PercentDone() != percentBefore) update();
}

void TGauge::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect outer = rect();
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(outer.adjusted(0, 0, -1, -1));

    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const int percent = PercentDone();
    const QRect filled(inner.left(), inner.top(), inner.width() * percent / 100, inner.height());
    painter.fillRect(inner, Qt::white);
    painter.fillRect(filled, Qt::black);

    // Black text everywhere, then white text again where the bar is black.
    const QString text = QString::number(percent) + QLatin1Char('%');
    painter.setFont(font());
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(filled);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace tamrisk
