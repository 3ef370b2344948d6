#include "midi/mm/mm_util.h"

#include <cstring>

namespace tamrisk {

// The constant is named unqualified: where the system's own header declares
// it, it is a macro.
using namespace mm;

namespace {

using TextFn = mm::MMRESULT (*)(mm::MMRESULT, char*, mm::UINT);

std::string ErrorText(TextFn fn, mm::MMRESULT code) {
    char buffer[MAXERRORLENGTH] = {};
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
