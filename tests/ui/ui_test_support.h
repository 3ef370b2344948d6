// What the window tests share: a scripted device on the loopback service,
// firmware files, and a script that answers the modal boxes as they open.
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

#include "MessageBoxes.h"
#include "loopback_backend.h"
#include "sysex_frame.h"

namespace tamrisk::testing {

using Bytes = std::vector<std::uint8_t>;

inline bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline Bytes Reply(std::uint8_t command, std::uint8_t a = 0, std::uint8_t b = 0,
                   std::uint8_t c = 0) {
    Bytes frame = {0xF0, 0x00, 0x2E, 0x51, command, a, b, c, 0x00, 0xF7};
    frame[8] = static_cast<std::uint8_t>(SysExChecksum(frame.data() + 1, 7));
    return frame;
}

// Answers like a device of circuit type 0x22 while `answering` is set.
class ScriptedDevice : public mm::LoopbackDevice {
public:
    std::atomic<bool> answering{true};

    void OnMessage(const std::uint8_t* bytes, std::size_t count,
                   mm::LoopbackReplies& replies) override {
        if (!answering || count < 5) return;
        const Bytes reply = bytes[4] == cmdProductInfo ? Reply(rspProductInfo, 0x11, 0x22, 0x33)
                                                        : Reply(rspAck);
        replies.Send(reply.data(), reply.size());
    }
};

// A video firmware file for that device; 200 bytes hold 3 blocks.
inline std::string MakeFirmware(const QTemporaryDir& dir, const QString& name, int size = 200) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream out(path, std::ios::binary);
    std::string data = "Vantor 4x2 FPGA EEPROM  ";
    data += '\x00';  // InitCommand: the circuit type is at position 6 of the reply
    data += '\x22';  // CircuitType
    data.resize(static_cast<std::size_t>(size), '\x5A');
    out << data;
    return path;
}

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
