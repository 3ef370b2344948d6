/*
 * Carries notifications from the posting thread to a handler on the thread this object lives in,
 * through Qt's event queue. Posting wraps the three values in an event and returns; the handler
 * runs later, when that thread's loop delivers it.
 */
#include "binding/qt_notification_window.h"

#include <QCoreApplication>
#include <QEvent>

namespace tamrisk {

namespace {

const QEvent::Type kNotificationEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class NotificationEvent : public QEvent {
public:
    NotificationEvent(mm::UINT message, mm::DWORD_PTR handle, mm::DWORD_PTR param)
        : QEvent(kNotificationEvent), message(message), handle(handle), param(param) {}
    const mm::UINT message;
    const mm::DWORD_PTR handle;
    const mm::DWORD_PTR param;
};

}  // namespace

QtNotificationWindow::QtNotificationWindow(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

// The event must come from the heap, because Qt takes ownership and deletes it after delivery.
void QtNotificationWindow::PostNotification(mm::UINT message, mm::DWORD_PTR handle,
                                            mm::DWORD_PTR param) {
    // postEvent is thread-safe and wakes whichever loop runs on our thread.
    QCoreApplication::postEvent(this, new NotificationEvent(message, handle, param));
}

bool QtNotificationWindow::event(QEvent* event) {
    if (event->type() != kNotificationEvent) return QObject::event(event);
    // The cast relies on the type check above.
    const auto* notification = static_cast<NotificationEvent*>(event);
    // With an empty handler the notification is dropped but still counts as handled.
    if (handler_) handler_(notification->message, notification->handle, notification->param);
    return true;
}

}  // namespace tamrisk
