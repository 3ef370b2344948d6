// The one signal helper of the window and the command-line flasher: a
// signal becomes a call on the event loop, however many arrive and whatever
// the program was doing when they came.
#include "binding/termination_signals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "tests/support/spin_until.h"

namespace tamrisk {
namespace {

using testing::SpinUntil;

TEST(TerminationSignals, EachSignalIsOneCallOnTheEventLoop) {
    for (int signal : TerminationSignals::kSignals) {
        int calls = 0;
        TerminationSignals told([&] { ++calls; });
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_EQ(calls, 0) << "called inside the handler";
        EXPECT_TRUE(SpinUntil([&] { return calls == 1; })) << "signal " << signal;
    }
}

// A program busy elsewhere (a port open waiting on its service) gets a
// flood: the handler must neither block on a full pipe nor change errno
// for the code it interrupted, and the loop later hears of it.
TEST(TerminationSignals, AFloodNeverBlocksAndKeepsErrno) {
    int calls = 0;
    TerminationSignals told([&] { ++calls; });
    // Far more bytes than any pipe or socket buffer holds.
    for (int i = 0; i < 300000; ++i) std::raise(SIGTERM);
    errno = EDOM;
    std::raise(SIGTERM);
    EXPECT_EQ(errno, EDOM);
    EXPECT_TRUE(SpinUntil([&] { return calls >= 1; }));
}

}  // namespace
}  // namespace tamrisk
