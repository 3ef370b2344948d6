#include "midi/mm/midi_in_handle.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace tamrisk::mm::detail {
namespace {

std::atomic<int> g_failedInputs{0};
std::atomic<MMRESULT> g_failure{MMSYSERR_NOERROR};

}  // namespace

MMRESULT InputFailure() {
    return g_failedInputs.load(std::memory_order_acquire) > 0
               ? g_failure.load(std::memory_order_acquire)
               : MMSYSERR_NOERROR;
}

MidiInHandle::MidiInHandle(HMIDIIN handle, NotificationWindow& window,
                           std::shared_ptr<Backend> backend)
    : handle_(handle), window_(window), backend_(std::move(backend)) {}

MidiInHandle::~MidiInHandle() {
    connection_.reset();
    if (failed_) g_failedInputs.fetch_sub(1, std::memory_order_acq_rel);
}

MMRESULT MidiInHandle::Open(const PortInfo& port) {
    std::unique_ptr<InputConnection> connection;
    const MMRESULT result = backend_->OpenInput(port, *this, connection);
    if (result != MMSYSERR_NOERROR) return result;
    if (!connection) return MMSYSERR_ERROR;
    {
        std::lock_guard hold(connectionMutex_);
        connection_ = std::move(connection);
    }
    std::lock_guard lock(mutex_);
    Post(MM_MIM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT MidiInHandle::AddBuffer(MIDIHDR* header) {
    // A queued header is the backend thread's to write, so look under the lock.
    std::lock_guard lock(mutex_);
    if (failed_) return g_failure.load(std::memory_order_acquire);
    if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    if ((header->dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    if (header->lpData == nullptr || header->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    header->dwBytesRecorded = 0;
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    queue_.push_back(header);
    return MMSYSERR_NOERROR;
}

MMRESULT MidiInHandle::Start() {
    {
        std::lock_guard lock(mutex_);
        if (started_) return MMSYSERR_NOERROR;
        started_ = true;
    }
    // Not under mutex_: a backend may already be delivering.
    MMRESULT result = MMSYSERR_INVALHANDLE;
    {
        std::lock_guard hold(connectionMutex_);
        if (connection_) result = connection_->Start();
    }
    if (result != MMSYSERR_NOERROR) {
        std::lock_guard lock(mutex_);
        started_ = false;
    }
    return result;
}

MMRESULT MidiInHandle::Reset() {
    // Stop waits for a delivery in progress, which needs mutex_.
    {
        std::lock_guard hold(connectionMutex_);
        if (connection_) connection_->Stop();
    }
    std::lock_guard lock(mutex_);
    started_ = false;
    parser_.Reset();
    sysExBroken_ = false;
    // The head may hold part of a message; it comes back with what it holds,
    // the others with nothing.
    while (!queue_.empty()) HandBackHead(MM_MIM_LONGDATA);
    return MMSYSERR_NOERROR;
}

MMRESULT MidiInHandle::Close() {
    // Buffers still queued come back as a reset would give them: a caller
    // that ignores the result must not have its buffers written after this.
    Reset();
    std::unique_ptr<InputConnection> connection;
    {
        std::lock_guard hold(connectionMutex_);
        connection = std::move(connection_);
    }
    connection.reset();
    std::lock_guard lock(mutex_);
    if (failed_) {
        failed_ = false;
        g_failedInputs.fetch_sub(1, std::memory_order_acq_rel);
    }
    Post(MM_MIM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

DWORD MidiInHandle::DroppedBytes() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void MidiInHandle::OnMidiBytes(const std::uint8_t* bytes, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    parser_.Feed(bytes, count, *this);
}

void MidiInHandle::OnInputFailed(MMRESULT code) {
    std::lock_guard lock(mutex_);
    if (failed_) return;
    failed_ = true;
    g_failure.store(code, std::memory_order_release);
    g_failedInputs.fetch_add(1, std::memory_order_acq_rel);
}

void MidiInHandle::Post(UINT message, DWORD_PTR param) {
    window_.PostNotification(message, reinterpret_cast<DWORD_PTR>(handle_), param);
}

void MidiInHandle::HandBackHead(UINT message) {
    MIDIHDR* header = queue_.front();
    queue_.pop_front();
    // Released: whoever sees the flag done also sees what was written into it.
    std::atomic_ref<DWORD>(header->dwFlags)
        .store((header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE, std::memory_order_release);
    Post(message, reinterpret_cast<DWORD_PTR>(header));
}

void MidiInHandle::OnShortMessage(std::uint32_t packed) {
    Post(MM_MIM_DATA, packed);
}

void MidiInHandle::OnShortError(std::uint32_t packed) {
    Post(MM_MIM_ERROR, packed);
}

void MidiInHandle::OnSysExBytes(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        if (queue_.empty()) {
            dropped_ += static_cast<DWORD>(count);
            sysExBroken_ = true;
            return;
        }
        MIDIHDR* head = queue_.front();
        const std::size_t room = head->dwBufferLength - head->dwBytesRecorded;
        const std::size_t n = std::min(room, count);
        std::memcpy(head->lpData + head->dwBytesRecorded, bytes, n);
        head->dwBytesRecorded += static_cast<DWORD>(n);
        bytes += n;
        count -= n;
        // A full buffer goes back at once; the message goes on in the next.
        if (head->dwBytesRecorded == head->dwBufferLength) {
            HandBackHead(sysExBroken_ ? MM_MIM_LONGERROR : MM_MIM_LONGDATA);
        }
    }
}

void MidiInHandle::OnSysExEnd() {
    if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0) {
        HandBackHead(sysExBroken_ ? MM_MIM_LONGERROR : MM_MIM_LONGDATA);
    }
    sysExBroken_ = false;
}

void MidiInHandle::OnSysExCut() {
    if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0) HandBackHead(MM_MIM_LONGERROR);
    sysExBroken_ = false;
}

}  // namespace tamrisk::mm::detail
