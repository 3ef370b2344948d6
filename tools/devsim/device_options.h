// What the simulated device reports and which faults it plays.
#pragma once

#include <array>
#include <cstdint>

namespace tamrisk::devsim {

// Reply and acknowledgement numbers count from 1 in the order the device
// would send them without faults: the product information reply is reply 1,
// the initialize acknowledgement reply 2 (and acknowledgement 1), and so on.
// 0 switches a fault off.
struct FaultOptions {
    int dropReply = 0;      // the Nth reply is not sent
    int dropEvery = 0;      // every Nth reply is not sent
    int corruptReply = 0;   // the Nth reply goes out with a wrong checksum
    int shortBefore = 0;    // a frame of fewer than 10 bytes precedes the Nth reply
    int foreignBefore = 0;  // another manufacturer's frame precedes the Nth reply
    int duplicateAck = 0;   // the Nth acknowledgement goes out twice
    int loseFrame = 0;      // the Nth message received is taken as never heard
    // Block K is the last one acknowledged (0: nothing is answered at all);
    // -1 switches it off.
    int silentAfterBlock = -1;
    int silentForMs = -1;     // how long the silence lasts; -1 for good
    int exitAfterBlock = -1;  // leave once block K is acknowledged; 0: at the first frame
};

struct DeviceOptions {
    // Reported at positions 5, 6 and 7 of the product information reply.
    std::array<std::uint8_t, 3> circuitTypes{0x00, 0x00, 0x00};
    int replyDelayMs = 0;
    bool din = false;  // pace both directions as a 31250 baud cable does
    FaultOptions faults;
};

}  // namespace tamrisk::devsim
