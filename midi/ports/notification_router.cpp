#include "midi/ports/notification_router.h"

#include <atomic>
#include <cstdio>

#include "engine/user_texts.h"
#include "midi/mm/mm_util.h"
#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk {

// The layer's constants are named unqualified: where the system's own header
// declares them, they are macros.
using namespace mm;

namespace {

// The parameter's low 32 bits as four hex bytes, lowest first.
std::string FourBytes(mm::DWORD_PTR param) {
    const auto value = static_cast<std::uint32_t>(param);
    char text[12];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, (value >> 24) & 0xFF);
    return text;
}

// Whether the layer has in fact handed the header back: a notification is
// read later than it was posted, and the header may have been queued again
// since (the layer writes the flags from its own thread).
bool HandedBack(mm::MIDIHDR& header) {
    const mm::DWORD flags =
        std::atomic_ref<mm::DWORD>(header.dwFlags).load(std::memory_order_acquire);
    return (flags & MHDR_DONE) != 0 && (flags & MHDR_INQUEUE) == 0;
}

}  // namespace

bool NotificationRouter::WndProc(mm::UINT message, mm::DWORD_PTR handle, mm::DWORD_PTR param) {
    switch (message) {
        case MM_MIM_OPEN:
            DebugTrace(trace_texts::kInputOpened);
            return true;
        case MM_MIM_CLOSE:
            DebugTrace(trace_texts::kInputClosed);
            return true;
        case MM_MIM_DATA:
            DebugTrace(trace_texts::kShortData + FourBytes(param));
            return true;
        case MM_MIM_LONGDATA:
            OnLongData(handle, reinterpret_cast<mm::MIDIHDR*>(param));
            return true;
        case MM_MIM_ERROR:
            DebugTrace(trace_texts::kInputError + FourBytes(param));
            return true;
        // The buffer leaves the cycle: it is not queued again.
        case MM_MIM_LONGERROR:
            DebugTrace(trace_texts::kLongError + FourBytes(param));
            return true;
        case MM_MOM_OPEN:
            DebugTrace(trace_texts::kOutputOpened);
            return true;
        // The output's close has always been traced with the input's name;
        // kept so that traces compare with earlier ones.
        case MM_MOM_CLOSE:
            DebugTrace(trace_texts::kOutputClosed);
            return true;
        case MM_MOM_DONE:
            DebugTrace(trace_texts::kOutputDone);
            return true;
        case MM_MOM_POSITIONCB:
            DebugTrace(trace_texts::kPositionCallback);
            return true;
        case MM_MIM_MOREDATA:
            DebugTrace(trace_texts::kMoreData);
            return true;
        default:
            return false;  // MM_MCISIGNAL and everything else
    }
}

void NotificationRouter::OnLongData(mm::DWORD_PTR handle, mm::MIDIHDR* header) {
    DebugTrace(trace_texts::kLongData);
    // Only this session's two buffers are ever queued by it.
    if (header != &ports_.InHeader1() && header != &ports_.InHeader2()) {
        DebugTrace(trace_texts::kUnknownBuffer);
        return;
    }
    // A return posted by an earlier download's port (its reset at close) may
    // be read only after this download queued the same buffers again: the
    // buffer is then the layer's, not a reply.
    if (ports_.MidiIn() != nullptr &&
        (handle != reinterpret_cast<mm::DWORD_PTR>(ports_.MidiIn()) || !HandedBack(*header))) {
        DebugTrace(trace_texts::kEarlierDownloadsBuffer);
        return;
    }
    if (header->dwBytesRecorded == 0) {
        DebugTrace(trace_texts::kNoData);
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(header->lpData);
    // Data that comes back after the closing step belongs to no download: it
    // is shown in the trace, but not acted on and not queued to a closed port.
    if (ports_.MidiIn() == nullptr) {
        TraceHexDump(bytes, header->dwBytesRecorded);
        DebugTrace(trace_texts::kPortClosedDataIgnored);
        return;
    }
    target_.ProcessReply(bytes, header->dwBytesRecorded);
    // The protocol's end of a download takes effect later, so the port is
    // normally still open here; a host that closed it at once gets nothing queued.
    if (ports_.MidiIn() == nullptr) return;
    const mm::MMRESULT added = mm::midiInAddBuffer(ports_.MidiIn(), header, sizeof(mm::MIDIHDR));
    if (added != MMSYSERR_NOERROR) {
        DebugTrace(trace_texts::kMidiInAddBuffer + MidiInErrorText(added));
        target_.ShowMessage(texts::kCouldNotAddInputBuffer);
        target_.AbortDownload();
    }
}

}  // namespace tamrisk
