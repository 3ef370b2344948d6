// The routing of the layer's notifications to the protocol, and the cycle
// of a download's two input buffers.
#pragma once

#include <cstdint>
#include <string>

#include "midi/mm/mm_api.h"
#include "midi/ports/download_ports.h"

namespace tamrisk {

// What the routing hands received data to.
class ReplyTarget {
public:
    virtual ~ReplyTarget() = default;
    virtual void ProcessReply(const std::uint8_t* bytes, std::uint32_t count) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // Ends the download after a buffer could not be queued again.
    virtual void AbortDownload() = 0;
};

class NotificationRouter {
public:
    NotificationRouter(DownloadPorts& ports, ReplyTarget& target)
        : ports_(ports), target_(target) {}
    // Routes 0x3C1..0x3CC but 0x3CB; false for what goes to the inherited
    // window procedure. `handle` is the port that posted the notification.
    bool WndProc(mm::UINT message, mm::DWORD_PTR handle, mm::DWORD_PTR param);
    void OnLongData(mm::DWORD_PTR handle, mm::MIDIHDR* header);

private:
    DownloadPorts& ports_;
    ReplyTarget& target_;
};

}  // namespace tamrisk
