/*
 * The setters pass values to model_, whose answer decides whether a repaint is scheduled;
 * paintEvent then takes both the bar's width and the percentage text from that model.
 */
#include "ui/Gauge.h"

#include <QPainter>

namespace tamrisk {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
    // paintEvent covers the whole widget, frame and inside, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Redraws only when the whole-number percentage has changed.
void TGauge::SetRange(std::int32_t minimum, std::int32_t maximum) {
    if (model_.SetRange(minimum, maximum)) update();
}

void TGauge::SetProgress(std::int32_t value) {
    if (model_.SetProgress(value)) update();
}

void TGauge::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect outer = rect();
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(Qt::NoBrush);
    // The outline's far edge lands one pixel past the rectangle's width: for a widget 150 wide,
    // 149 puts it on column 149, the last.
    painter.drawRect(outer.adjusted(0, 0, -1, -1));

    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const QRect filled(inner.left(), inner.top(), model_.FilledWidth(inner.width()),
                       inner.height());
    painter.fillRect(inner, Qt::white);
    painter.fillRect(filled, Qt::black);

    // Black text everywhere, then white text again where the bar is black.
    const QString text = QString::fromStdString(model_.PercentText());
    painter.setFont(font());
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(filled);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace tamrisk
