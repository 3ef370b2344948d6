// What the tests of the Qt side share: a scripted device on the loopback
// service, a firmware file it accepts, and a loop that waits as a message
// box would.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/sysex_frame.h"
#include "midi/mm/backends/loopback/loopback_backend.h"
#include "tests/support/firmware_builder.h"
#include "tests/support/spin_until.h"

namespace tamrisk::testing {

using Bytes = std::vector<std::uint8_t>;

inline void SpinFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Answers like a device whose circuit types are 0x11, 0x22, 0x33 while
// `answering` is set.
class ScriptedDevice : public mm::LoopbackDevice {
public:
    std::atomic<bool> answering{true};
    std::atomic<int> received{0};

    void OnMessage(const std::uint8_t* bytes, std::size_t count,
                   mm::LoopbackReplies& replies) override {
        ++received;
        if (!answering || count < 5) return;
        const Bytes reply = bytes[4] == cmdProductInfo ? ProductInfo(0x11, 0x22, 0x33) : Ack();
        replies.Send(reply.data(), reply.size());
    }
};

// A video firmware file for that device; 200 bytes hold 3 blocks.
inline std::string MakeFirmware(const QTemporaryDir& dir, const QString& name, int size = 200) {
    const std::string path = dir.filePath(name).toStdString();
    // InitCommand 0x00: the circuit type is at position 6 of the reply.
    FirmwareBuilder(static_cast<std::size_t>(size))
        .InitCommand(0x00)
        .CircuitType(0x22)
        .Fill(0x5A)
        .WriteTo(path);
    return path;
}

}  // namespace tamrisk::testing
