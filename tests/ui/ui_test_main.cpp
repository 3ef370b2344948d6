#include <gtest/gtest.h>

#include "midi/mm/backends/compiled_backends.h"
#include "ui/TamriskApplication.h"

int main(int argc, char** argv) {
    // Listing the tests at build time happens without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    tamrisk::TamriskApplication app(argc, argv);
    // As the program does; the loopback tests set their own backends.
    tamrisk::mm::InstallCompiledBackends();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
