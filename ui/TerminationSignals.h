// SIGTERM, SIGINT and SIGHUP tell the application to terminate, exactly as
// "&Quit" does, so that a download in progress runs its closing step and the
// program ends with its ports closed.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace tamrisk {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // The handlers only write a byte into a pipe; a signal that arrives
    // before the event loop runs is acted on once it does. Installs them on
    // first construction; the application object must exist.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // The signals that the handlers are installed for.
    static const int kSignals[3];

private:
    void Drain();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tamrisk
