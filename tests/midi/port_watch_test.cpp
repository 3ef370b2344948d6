// The layer's word that ports came or went: posted to the one watching
// window from the services' threads, moved along when the services change,
// and silent once the watch has stopped.
#include <gtest/gtest.h>

#include <thread>

#include "tests/midi/midi_test_support.h"

namespace tamrisk::testing {
namespace {

std::size_t PortChanges(const std::vector<Notification>& seen) {
    std::size_t count = 0;
    for (const Notification& n : seen) {
        EXPECT_EQ(n.message, mm::MM_PORTSCHANGED);
        EXPECT_EQ(n.handle, 0u);
        EXPECT_EQ(n.param, 0u);
        count += n.message == mm::MM_PORTSCHANGED ? 1 : 0;
    }
    return count;
}

class PortWatchTest : public ::testing::Test {
protected:
    void SetUp() override { mm::SetBackends({first}); }
    void TearDown() override {
        mm::midiWatchPorts(nullptr);
        mm::SetBackends({});
    }
    std::shared_ptr<mm::LoopbackBackend> first = std::make_shared<mm::LoopbackBackend>();
    std::shared_ptr<mm::LoopbackBackend> second = std::make_shared<mm::LoopbackBackend>();
    QueuedWindow window;
};

TEST_F(PortWatchTest, AChangeOfAServiceIsPostedFromItsThread) {
    mm::midiWatchPorts(&window);
    std::thread([&] { first->SetAvailable(false); }).join();
    ASSERT_TRUE(window.WaitForCount(1));
    EXPECT_EQ(PortChanges(window.Take()), 1u);
    // No change, no word.
    first->SetAvailable(false);
    EXPECT_TRUE(window.Take().empty());
}

TEST_F(PortWatchTest, OtherServicesAreAChangeAndAreWatchedFromThenOn) {
    mm::midiWatchPorts(&window);
    mm::SetBackends({first, second});
    ASSERT_TRUE(window.WaitForCount(1));
    EXPECT_EQ(PortChanges(window.Take()), 1u);
    second->SetAvailable(false);
    EXPECT_EQ(PortChanges(window.Take()), 1u);
}

TEST_F(PortWatchTest, NothingIsPostedOnceTheWatchHasStopped) {
    mm::midiWatchPorts(&window);
    mm::midiWatchPorts(nullptr);
    first->SetAvailable(false);
    mm::SetBackends({first, second});
    second->SetAvailable(false);
    EXPECT_TRUE(window.Take().empty());
}

}  // namespace
}  // namespace tamrisk::testing
