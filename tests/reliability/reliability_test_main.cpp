#include <gtest/gtest.h>

#include <QCoreApplication>

#include "midi/mm/backends/compiled_backends.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // As the programs do; the loopback tests set their own backends.
    tamrisk::mm::InstallCompiledBackends();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
