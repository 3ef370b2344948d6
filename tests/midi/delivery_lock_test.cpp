// The lock every backend holds around its listener's calls: a change from
// another thread waits for the delivery in progress; one from inside it,
// on the delivering thread, goes through at once.
#include "midi/mm/delivery_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tamrisk::testing {
namespace {

using namespace std::chrono_literals;

TEST(DeliveryLockTest, AChangeWaitsForTheDeliveryUnlessItComesFromInsideIt) {
    mm::DeliveryLock delivery;
    std::promise<void> inside;
    std::promise<void> release;
    std::atomic<bool> delivering{false};
    std::atomic<bool> ownChangeHeldIt{true};
    std::thread deliverer([&] {
        delivery.BindToThisThread();
        auto lock = delivery.ForDelivery();
        delivering = true;
        // As a listener that stops its own input: not taken again.
        ownChangeHeldIt = delivery.ForChange().owns_lock();
        inside.set_value();
        release.get_future().wait();
        delivering = false;
    });
    inside.get_future().wait();
    EXPECT_FALSE(ownChangeHeldIt);

    auto change = std::async(std::launch::async, [&] {
        auto lock = delivery.ForChange();
        return lock.owns_lock() && !delivering;
    });
    EXPECT_EQ(change.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(change.get());
    deliverer.join();
    EXPECT_FALSE(delivery.OnDeliveringThread());
}

}  // namespace
}  // namespace tamrisk::testing
