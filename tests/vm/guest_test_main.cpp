// The guest tests use the kernel's sequencer through the backends the
// programs install.
#include <gtest/gtest.h>

#include "midi/mm/backends/compiled_backends.h"

int main(int argc, char** argv) {
    tamrisk::mm::InstallCompiledBackends();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
