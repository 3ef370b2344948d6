// The port operations of a download: listing, opening with two queued
// input buffers, sending one frame, closing; and the routing of the layer's
// notifications to the protocol.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mm_api.h"
#include "sysex_frame.h"

namespace tamrisk {

struct MidiPortList {
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    // The device number behind each entry: an unreadable device leaves a
    // gap, so positions and device numbers may differ.
    std::vector<std::int32_t> inputDevices;
    std::vector<std::int32_t> outputDevices;
    std::int32_t defaultInput = 0;   // a list position
    std::int32_t defaultOutput = 0;  // a list position

    // The device number for a list position, -1 for none.
    std::int32_t InputDevice(std::int32_t position) const;
    std::int32_t OutputDevice(std::int32_t position) const;
};

// Never fails: unreadable devices are traced and left out.
MidiPortList ListMidiPorts();

// A capability record's szPname up to its first zero, at most all 32 bytes.
std::string PortName(const char (&szPname)[mm::MAXPNAMELEN]);

// The handles, headers and buffers of one download's ports.
class MidiPorts {
public:
    using ShowMessageFn = std::function<void(const std::string&)>;
    MidiPorts(mm::NotificationWindow& window, ShowMessageFn showMessage);
    ~MidiPorts();
    MidiPorts(const MidiPorts&) = delete;
    MidiPorts& operator=(const MidiPorts&) = delete;

    // Throw SetupFailure with the user text after the trace line.
    void OpenInputPort(std::int32_t inPort);
    void OpenOutputPort(std::int32_t outPort);
    // Sends `length` bytes at `frame` (which must stay valid until the next
    // send) as one long message; false after the trace line and message.
    bool SendFrame(const std::uint8_t* frame, std::int32_t length);
    void CloseInputPort();   // reset, close, handle to none
    void CloseOutputPort();  // close, handle to none

    mm::HMIDIIN MidiIn() const { return MidiIn_; }
    mm::HMIDIOUT MidiOut() const { return MidiOut_; }
    // Waits until sent frames have left the process (before exiting).
    void DrainOutput(unsigned timeoutMs);
    // The two input buffers' headers, as the layer hands them back.
    const mm::MIDIHDR& InHeader1() const { return InHeader1_; }
    const mm::MIDIHDR& InHeader2() const { return InHeader2_; }

private:
    mm::NotificationWindow& window_;
    ShowMessageFn showMessage_;
    mm::HMIDIIN MidiIn_ = nullptr;
    mm::HMIDIOUT MidiOut_ = nullptr;
    mm::MIDIHDR InHeader1_{};
    mm::MIDIHDR InHeader2_{};
    mm::MIDIHDR OutHeader{};
    char InBuffer1[kFrameBufferSize] = {};
    char InBuffer2[kFrameBufferSize] = {};

    friend class NotificationRouter;
};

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
    NotificationRouter(MidiPorts& ports, ReplyTarget& target) : ports_(ports), target_(target) {}
    // Routes 0x3C1..0x3CC but 0x3CB; false for what goes to the inherited
    // window procedure.
    bool WndProc(mm::UINT message, mm::DWORD_PTR param);
    void OnLongData(mm::MIDIHDR* header);

private:
    MidiPorts& ports_;
    ReplyTarget& target_;
};

}  // namespace tamrisk
