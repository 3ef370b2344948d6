// The receiver of the MIDI layer's notifications on the Qt side: posted from
// any thread, delivered on the object's thread by whatever event loop runs
// there (the dialog's, a message box's, the application's).
#pragma once

#include <QObject>
#include <functional>

#include "midi/mm/mm_api.h"

namespace tamrisk {

class QtNotificationWindow : public QObject, public mm::NotificationWindow {
    Q_OBJECT
public:
    using Handler =
        std::function<void(mm::UINT message, mm::DWORD_PTR handle, mm::DWORD_PTR param)>;
    explicit QtNotificationWindow(Handler handler, QObject* parent = nullptr);

    void PostNotification(mm::UINT message, mm::DWORD_PTR handle, mm::DWORD_PTR param) override;

protected:
    bool event(QEvent* event) override;

private:
    Handler handler_;
};

}  // namespace tamrisk
