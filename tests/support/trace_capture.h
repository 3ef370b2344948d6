// Collects every trace line while it lives; lines may come from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "trace/debug_trace.h"

namespace tamrisk::testing {

class TraceCapture {
public:
    TraceCapture()
        : scope_([this](std::string_view line) {
              std::lock_guard lock(mutex_);
              lines_.emplace_back(line);
          }) {}

    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    ScopedTraceSink scope_;  // last: removed before the lines go
};

}  // namespace tamrisk::testing
