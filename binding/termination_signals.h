// SIGTERM, SIGINT and SIGHUP become a call on the event loop: the window
// quits as "&Quit" does, the command-line flasher cancels as the user's
// Cancel does, so a download in progress runs its closing step and the
// program ends with its ports closed.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tamrisk {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // The handlers only write a byte into a non-blocking pipe; a signal that
    // arrives before the event loop runs is acted on once it does. `told`
    // runs on the event loop once per wake-up (several signals at once may
    // give one call); by default it quits the application. Installs the
    // handlers; the application object must exist. Where no pipe can be had,
    // the signals keep their default action (the program ends at once).
    explicit TerminationSignals(std::function<void()> told = {}, QObject* parent = nullptr);
    ~TerminationSignals() override;

    // The signals that the handlers are installed for.
    static const int kSignals[3];

private:
    void Drain();

    std::function<void()> told_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tamrisk
