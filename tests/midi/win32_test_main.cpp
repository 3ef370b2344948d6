// The test main of the programs that touch the system's MIDI services: they
// end through ExitProgram, so that the test run's status survives Wine.
#include <gtest/gtest.h>

#include "midi/mm/win32/program_exit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tamrisk::mm::ExitProgram(RUN_ALL_TESTS());
}
