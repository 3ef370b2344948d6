#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace tamrisk {

namespace {

// The frame of the last window a window manager framed: the best guess for
// the next window's before it is framed.
QMargins g_frame;

QMargins FrameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle != nullptr && window.isVisible() ? handle->frameMargins() : QMargins();
}

void MoveFrameToCentre(QWidget& window, const QMargins& frame) {
    const QScreen* screen =
        window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QSize size = window.size().grownBy(frame);
    // QWidget::move places the frame's top-left corner.
    window.move(area.left() + (area.width() - size.width()) / 2,
                area.top() + (area.height() - size.height()) / 2);
}

// Centres the window again once its own frame is known, if that differs
// from the frame it was centred with.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget& window, const QMargins& assumed)
        : QObject(&window), window_(&window), assumed_(assumed) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show: {
                const QMargins frame = FrameOf(*window_);
                if (frame.isNull()) return false;
                g_frame = frame;
                Finish();
                if (frame != assumed_) MoveFrameToCentre(*window_, frame);
                return false;
            }
            case QEvent::Hide:
                Finish();
                return false;
            default:
                return false;
        }
    }

    void Finish() {
        if (window_) window_->removeEventFilter(this);
        deleteLater();
    }

private:
    QPointer<QWidget> window_;
    QMargins assumed_;
};

}  // namespace

void CentreOnScreen(QWidget& window) {
    QMargins frame = FrameOf(window);
    if (frame.isNull()) {
        frame = g_frame;
        for (QObject* child : window.children())
            if (auto* old = dynamic_cast<FrameWatch*>(child)) old->Finish();
        new FrameWatch(window, frame);
    }
    MoveFrameToCentre(window, frame);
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

QWidget* ProgramMainWindow() {
    // The one plain top-level window; dialogs and boxes are of type Dialog.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowType() == Qt::Window && widget->isVisible()) return widget;
    return nullptr;
}

}  // namespace tamrisk
