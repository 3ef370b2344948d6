// The port operations of one download: opening with two queued input
// buffers, sending one frame, closing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/sysex_frame.h"
#include "midi/mm/mm_api.h"

namespace tamrisk {

// The handles, headers and buffers of one download's ports.
class DownloadPorts {
public:
    using ShowMessageFn = std::function<void(const std::string&)>;
    DownloadPorts(mm::NotificationWindow& window, ShowMessageFn showMessage);
    ~DownloadPorts();
    DownloadPorts(const DownloadPorts&) = delete;
    DownloadPorts& operator=(const DownloadPorts&) = delete;

    // Throw SetupFailure with the user text after the trace line.
    void OpenInputPort(std::int32_t inPort);
    void OpenOutputPort(std::int32_t outPort);
    // Sends `length` bytes at `frame` (which must stay valid until the next
    // send) as one long message; false after the trace line and message.
    bool SendFrame(const std::uint8_t* frame, std::int32_t length);
    void CloseInputPort();   // reset, close, handle to none
    void CloseOutputPort();  // close, handle to none

    // The layer's text for the last send that failed (empty before one).
    const std::string& SendErrorText() const { return sendErrorText_; }

    mm::HMIDIIN MidiIn() const { return MidiIn_; }
    mm::HMIDIOUT MidiOut() const { return MidiOut_; }
    // Waits until sent frames have left the process (before exiting).
    void DrainOutput(unsigned timeoutMs);
    // Other programs' ports found connected to the device's input (the
    // output's destination) when the output opened, each traced then: what
    // they send mixes with the download. Empty where the service cannot tell.
    const std::vector<std::string>& OtherWriters() const { return otherWriters_; }
    // The two input buffers' headers, as the layer hands them back.
    const mm::MIDIHDR& InHeader1() const { return InHeader1_; }
    const mm::MIDIHDR& InHeader2() const { return InHeader2_; }

private:
    mm::NotificationWindow& window_;
    ShowMessageFn showMessage_;
    mm::HMIDIIN MidiIn_ = nullptr;
    mm::HMIDIOUT MidiOut_ = nullptr;
    std::vector<std::string> otherWriters_;
    std::string sendErrorText_;
    mm::MIDIHDR InHeader1_{};
    mm::MIDIHDR InHeader2_{};
    mm::MIDIHDR OutHeader_{};
    char InBuffer1_[kFrameBufferSize] = {};
    char InBuffer2_[kFrameBufferSize] = {};
};

}  // namespace tamrisk
