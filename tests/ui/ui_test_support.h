// What the window tests share beyond the scripted device: a script that
// answers the modal boxes as they open.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/loopback_device_fixture.h"
#include "ui/MessageBoxes.h"

namespace tamrisk::testing {

// A modal box as the script saw it.
struct SeenBox {
    QString title;
    QString text;
    bool plain = false;  // our plain box, not a QMessageBox
};

// Watches for modal boxes and answers each with the next action; boxes
// beyond the script are closed as the user's Esc would.
class ModalScript {
public:
    using Action = std::function<void(QWidget& box)>;

    ModalScript() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    void Then(Action action) { actions_.push_back(std::move(action)); }
    const std::vector<SeenBox>& Seen() const { return seen_; }
    std::vector<QString> Texts() const {
        std::vector<QString> texts;
        for (const SeenBox& box : seen_) texts.push_back(box.text);
        return texts;
    }

    static void Close(QWidget& box) { box.close(); }
    static void Press(QWidget& box, QMessageBox::StandardButton which) {
        auto* messageBox = qobject_cast<QMessageBox*>(&box);
        if (messageBox != nullptr && messageBox->button(which) != nullptr)
            messageBox->button(which)->click();
        else
            box.close();
    }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || handled_.contains(modal)) return;
        SeenBox seen;
        if (auto* plain = qobject_cast<TPlainMessageBox*>(modal)) {
            seen = {plain->windowTitle(), plain->Text(), true};
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen = {box->windowTitle(), box->text(), false};
        } else {
            return;  // not a message box: the download dialog, a file dialog
        }
        handled_.append(modal);
        seen_.push_back(seen);
        Action action = &ModalScript::Close;
        if (!actions_.empty()) {
            action = std::move(actions_.front());
            actions_.pop_front();
        }
        // Leaves the poll first, so the action may spin loops of its own.
        QPointer<QWidget> box = modal;
        QTimer::singleShot(0, [box, action] {
            if (box) action(*box);
        });
    }

    QTimer timer_;
    std::deque<Action> actions_;
    std::vector<SeenBox> seen_;
    QList<QPointer<QWidget>> handled_;
};

}  // namespace tamrisk::testing
