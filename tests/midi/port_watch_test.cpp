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
    void SetUp() override { mm::SetBackends({first_}); }
    void TearDown() override {
        mm::midiWatchPorts(nullptr);
        mm::SetBackends({});
    }
    std::shared_ptr<mm::LoopbackBackend> first_ = std::make_shared<mm::LoopbackBackend>();
    std::shared_ptr<mm::LoopbackBackend> second_ = std::make_shared<mm::LoopbackBackend>();
    QueuedWindow window_;
};

TEST_F(PortWatchTest, AChangeOfAServiceIsPostedFromItsThread) {
    mm::midiWatchPorts(&window_);
    std::thread([&] { first_->SetAvailable(false); }).join();
    ASSERT_TRUE(window_.WaitForCount(1));
    EXPECT_EQ(PortChanges(window_.Take()), 1u);
    // No change, no word.
    first_->SetAvailable(false);
    EXPECT_TRUE(window_.Take().empty());
}

TEST_F(PortWatchTest, OtherServicesAreAChangeAndAreWatchedFromThenOn) {
    mm::midiWatchPorts(&window_);
    mm::SetBackends({first_, second_});
    ASSERT_TRUE(window_.WaitForCount(1));
    EXPECT_EQ(PortChanges(window_.Take()), 1u);
    second_->SetAvailable(false);
    EXPECT_EQ(PortChanges(window_.Take()), 1u);
}

TEST_F(PortWatchTest, NothingIsPostedOnceTheWatchHasStopped) {
    mm::midiWatchPorts(&window_);
    mm::midiWatchPorts(nullptr);
    first_->SetAvailable(false);
    mm::SetBackends({first_, second_});
    second_->SetAvailable(false);
    EXPECT_TRUE(window_.Take().empty());
}

}  // namespace
}  // namespace tamrisk::testing
