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

void CentreOnScreen(QWidget& window);

}  // namespace tamrisk
