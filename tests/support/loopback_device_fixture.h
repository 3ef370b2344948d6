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
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/sysex_frame.h"
#include "midi/mm/backends/loopback/loopback_backend.h"
#include "tests/support/spin_until.h"

namespace tamrisk::testing {

using Bytes = std::vector<std::uint8_t>;

inline void SpinFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A 10-byte reply with a right checksum.
inline Bytes Reply(std::uint8_t command, std::uint8_t a = 0, std::uint8_t b = 0,
                   std::uint8_t c = 0) {
    Bytes frame = {0xF0, 0x00, 0x2E, 0x51, command, a, b, c, 0x00, 0xF7};
    frame[8] = static_cast<std::uint8_t>(SysExChecksum(frame.data() + 1, 7));
    return frame;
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
        const Bytes reply =
            bytes[4] == cmdProductInfo ? Reply(rspProductInfo, 0x11, 0x22, 0x33) : Reply(rspAck);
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

}  // namespace tamrisk::testing
