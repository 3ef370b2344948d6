// The layer's own texts for its result codes.
#include <cstring>
#include <string_view>

#include "midi/mm/mm_api.h"

namespace tamrisk::mm {
namespace {

// Chooses the wording where a text names a device or a port; the result codes themselves are
// shared by both directions.
enum class Direction { input, output };

// Each text is a string literal, so the view stays valid after the return. A code without a case
// gives an empty view, which CopyText reports as MMSYSERR_BADERRNUM.
std::string_view TextOf(MMRESULT code, Direction direction) {
    const bool in = direction == Direction::input;
    switch (code) {
        case MMSYSERR_NOERROR:
            return "The MIDI operation succeeded.";
        case MMSYSERR_ERROR:
            return "The MIDI operation failed for an unspecified reason.";
        case MMSYSERR_BADDEVICEID:
            return in ? "There is no MIDI input device with that number."
                      : "There is no MIDI output device with that number.";
        case MMSYSERR_NOTENABLED:
            return "The MIDI service is not running.";
        case MMSYSERR_ALLOCATED:
            return in ? "The MIDI input port is already in use."
                      : "The MIDI output port is already in use.";
        case MMSYSERR_INVALHANDLE:
            return in ? "The MIDI input port is not open." : "The MIDI output port is not open.";
        case MMSYSERR_NODRIVER:
            return "The MIDI service has gone away.";
        case MMSYSERR_NOMEM:
            return "There is not enough memory for the MIDI operation.";
        case MMSYSERR_BADERRNUM:
            return "The MIDI layer has no text for that result code.";
        case MMSYSERR_INVALFLAG:
            return "The MIDI port was asked for a kind of notification that is not supported.";
        case MMSYSERR_INVALPARAM:
            return "A value given to the MIDI layer is not valid.";
        case MIDIERR_UNPREPARED:
            return "The MIDI buffer header has not been prepared.";
        case MIDIERR_STILLPLAYING:
            return "MIDI buffers are still queued on the port.";
        case MIDIERR_NOTREADY:
            return "The MIDI output cannot take more data now.";
        case MIDIERR_NODEVICE:
            return in ? "The MIDI input port has disappeared."
                      : "The MIDI output port has disappeared.";
        default:
            return {};
    }
}

MMRESULT CopyText(MMRESULT code, Direction direction, char* text, UINT textSize) {
    // Refusing a size of 0 also keeps textSize - 1 below from wrapping around to a huge length.
    if (text == nullptr || textSize == 0) return MMSYSERR_INVALPARAM;
    const std::string_view message = TextOf(code, direction);
    // Returns before anything is written: for an unknown code the caller's buffer keeps its old
    // contents.
    if (message.empty()) return MMSYSERR_BADERRNUM;
    // Leaves room for the terminator. The success text has 29 characters: a textSize of 30 takes
    // it whole, 29 takes 28 characters and loses the full stop, and 1 leaves just the terminator.
    // A shortened text still returns MMSYSERR_NOERROR.
    const std::size_t n = message.size() < textSize ? message.size() : textSize - 1;
    std::memcpy(text, message.data(), n);
    text[n] = '\0';
    return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT midiInGetErrorTextA(MMRESULT code, char* text, UINT textSize) {
    return CopyText(code, Direction::input, text, textSize);
}

MMRESULT midiOutGetErrorTextA(MMRESULT code, char* text, UINT textSize) {
    return CopyText(code, Direction::output, text, textSize);
}

}  // namespace tamrisk::mm
