#include "midi/mm/mm_util.h"

#include <cstring>

namespace tamrisk {
namespace {

using TextFn = mm::MMRESULT (*)(mm::MMRESULT, char*, mm::UINT);

std::string ErrorText(TextFn fn, mm::MMRESULT code) {
    char buffer[mm::MAXERRORLENGTH] = {};
    fn(code, buffer, sizeof buffer);  // writes nothing for a code it has no text for
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

}  // namespace

std::string MidiInErrorText(mm::MMRESULT code) {
    return ErrorText(&mm::midiInGetErrorTextA, code);
}

std::string MidiOutErrorText(mm::MMRESULT code) {
    return ErrorText(&mm::midiOutGetErrorTextA, code);
}

}  // namespace tamrisk
