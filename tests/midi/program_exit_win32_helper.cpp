// A program that touches the MIDI services, writes a line and ends with the
// status it is given, as the flasher ends.
#include <cstdio>
#include <cstdlib>

#include "midi/mm/mm_api.h"
#include "midi/mm/win32/program_exit.h"

int main(int argc, char** argv) {
    std::printf("inputs %u outputs %u\n", ::midiInGetNumDevs(), ::midiOutGetNumDevs());
    tamrisk::mm::ExitProgram(argc > 1 ? std::atoi(argv[1]) : 0);
}
