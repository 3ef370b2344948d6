// A call that may never return (a request to a server that stopped
// answering), made on a thread of its own and waited for a bounded time.
#pragma once

#include <chrono>
#include <functional>

namespace tamrisk::mm {

// Runs `call` and waits at most `patience` for it. True when it finished;
// past the deadline its thread is left to finish by itself, so whatever
// `call` uses must be its own (captured by value or shared).
bool RunWithDeadline(std::function<void()> call, std::chrono::milliseconds patience);

}  // namespace tamrisk::mm
