// Where a dialog appears: in the centre of the screen the first time, then
// wherever the user left it.
#pragma once

#include <QPoint>
#include <optional>

class QWidget;

namespace tamrisk {

class WindowPlacement {
public:
    // Before the window is shown.
    void Place(QWidget& window);
    // Before the window is hidden.
    void Remember(const QWidget& window);

private:
    std::optional<QPoint> last_;
};

// Centres the window's frame, title bar included, on the screen. Before a
// window manager has framed it the frame is taken to be that of the windows
// framed before; the window is centred again once its own frame is known.
void CentreOnScreen(QWidget& window);

// The program's main window, the one the boxes and dialogs belong to (they
// are transient for it); null while none is shown.
QWidget* ProgramMainWindow();

}  // namespace tamrisk
