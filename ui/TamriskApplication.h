// The application object. A failure that escapes an event handler is shown
// in a stop-icon box captioned with the application title, and the program
// goes on running.
#pragma once

#include <QApplication>

namespace tamrisk {

inline constexpr char kApplicationTitle[] = "Tamrisk";

class TamriskApplication : public QApplication {
    Q_OBJECT
public:
    TamriskApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tamrisk
