#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tamrisk {

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

void WindowPlacement::Place(QWidget& window) {
    // An explicit move also keeps QDialog from centring the window again.
    if (last_)
        window.move(*last_);
    else
        CentreOnScreen(window);
}

void WindowPlacement::Remember(const QWidget& window) {
    if (window.isVisible()) last_ = window.pos();
}

}  // namespace tamrisk
