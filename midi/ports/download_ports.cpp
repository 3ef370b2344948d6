#include "midi/ports/download_ports.h"

#include <utility>

#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "midi/mm/mm_util.h"
#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk {

// The layer's constants are named unqualified: where the system's own header
// declares them, they are macros.
using namespace mm;

namespace {

constexpr mm::UINT kHeaderSize = sizeof(mm::MIDIHDR);

// Before every prepare, so that a header left prepared by an earlier
// download or send is prepared afresh.
void SetHeader(mm::MIDIHDR& header, char* data, mm::DWORD length) {
    header.lpData = data;
    header.dwBufferLength = length;
    header.dwFlags = 0;
}

[[noreturn]] void Fail(const char* tracePrefix, const std::string& errorText,
                       const char* userText) {
    DebugTrace(tracePrefix + errorText);
    throw SetupFailure(userText);
}

}  // namespace

DownloadPorts::DownloadPorts(mm::NotificationWindow& window, ShowMessageFn showMessage)
    : window_(window), showMessage_(std::move(showMessage)) {}

// The layer writes into the buffers of this object while a port is open.
DownloadPorts::~DownloadPorts() {
    if (MidiIn_ != nullptr) CloseInputPort();
    if (MidiOut_ != nullptr) CloseOutputPort();
}

void DownloadPorts::OpenInputPort(std::int32_t inPort) {
    mm::HMIDIIN handle = nullptr;
    const mm::MMRESULT opened = mm::midiInOpen(&handle, static_cast<mm::UINT>(inPort),
                                               mm::WindowCallback(window_), 0, CALLBACK_WINDOW);
    if (opened != MMSYSERR_NOERROR) {
        Fail(trace_texts::kMidiInOpen, MidiInErrorText(opened), texts::kCouldNotOpenInput);
    }
    MidiIn_ = handle;

    for (auto [header, buffer] :
         {std::pair{&InHeader1_, InBuffer1_}, std::pair{&InHeader2_, InBuffer2_}}) {
        SetHeader(*header, buffer, kFrameBufferSize);
        const mm::MMRESULT prepared = mm::midiInPrepareHeader(MidiIn_, header, kHeaderSize);
        if (prepared != MMSYSERR_NOERROR) {
            Fail(trace_texts::kMidiInPrepareHeader, MidiInErrorText(prepared),
                 texts::kCouldNotPrepareInput);
        }
        const mm::MMRESULT added = mm::midiInAddBuffer(MidiIn_, header, kHeaderSize);
        if (added != MMSYSERR_NOERROR) {
            Fail(trace_texts::kMidiInAddBuffer, MidiInErrorText(added),
                 texts::kCouldNotAddInputBuffer);
        }
    }

    const mm::MMRESULT started = mm::midiInStart(MidiIn_);
    if (started != MMSYSERR_NOERROR) {
        // "MidiInStart: " and "MidiOutOpen: " keep the spelling of the traces
        // users already hold, so that old and new traces compare line by line.
        Fail(trace_texts::kMidiInStart, MidiInErrorText(started), texts::kCouldNotStartInput);
    }
}

void DownloadPorts::OpenOutputPort(std::int32_t outPort) {
    mm::HMIDIOUT handle = nullptr;
    const mm::MMRESULT opened = mm::midiOutOpen(&handle, static_cast<mm::UINT>(outPort),
                                                mm::WindowCallback(window_), 0, CALLBACK_WINDOW);
    if (opened != MMSYSERR_NOERROR) {
        Fail(trace_texts::kMidiOutOpen, MidiOutErrorText(opened), texts::kCouldNotOpenOutput);
    }
    MidiOut_ = handle;
    // The protocol cannot tell two senders apart; the service can say who
    // else is connected.
    mm::midiOutGetOtherWriters(static_cast<mm::UINT>(outPort), otherWriters_);
    for (const std::string& writer : otherWriters_) {
        DebugTrace(trace_texts::kOtherWriter + writer);
    }
}

bool DownloadPorts::SendFrame(const std::uint8_t* frame, std::int32_t length) {
    // The layer only reads the bytes of an output header.
    SetHeader(OutHeader_, reinterpret_cast<char*>(const_cast<std::uint8_t*>(frame)),
              static_cast<mm::DWORD>(length));
    const mm::MMRESULT prepared = mm::midiOutPrepareHeader(MidiOut_, &OutHeader_, kHeaderSize);
    if (prepared != MMSYSERR_NOERROR) {
        // The input's text, as this trace line has always carried; kept so
        // that traces compare with earlier ones.
        sendErrorText_ = MidiInErrorText(prepared);
        DebugTrace(trace_texts::kMidiOutPrepareHeader + sendErrorText_);
        showMessage_(texts::kUnableToPrepareHeader);
        return false;
    }
    const mm::MMRESULT sent = mm::midiOutLongMsg(MidiOut_, &OutHeader_, kHeaderSize);
    if (sent != MMSYSERR_NOERROR) {
        sendErrorText_ = MidiOutErrorText(sent);
        DebugTrace(trace_texts::kMidiOutLongMsg + sendErrorText_);
        showMessage_(texts::kUnableToSendMessage);
        return false;
    }
    return true;
}

void DownloadPorts::CloseInputPort() {
    if (MidiIn_ == nullptr) return;
    mm::midiInReset(MidiIn_);
    mm::midiInClose(MidiIn_);
    MidiIn_ = nullptr;
}

void DownloadPorts::CloseOutputPort() {
    if (MidiOut_ == nullptr) return;
    mm::midiOutClose(MidiOut_);
    MidiOut_ = nullptr;
}

void DownloadPorts::DrainOutput(unsigned timeoutMs) {
    if (MidiOut_ != nullptr) mm::midiOutDrain(MidiOut_, timeoutMs);
}

}  // namespace tamrisk
