// The fixture of the firmware file tests: an image, a scratch folder, and a
// load that records its trace and its message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/firmware_image.h"
#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "tests/engine/engine_test_support.h"

namespace tamrisk::testing {

struct LoadOutcome {
    std::vector<std::string> trace;
    std::string message;  // empty when the load succeeded
    std::string reason;
};

inline LoadOutcome Load(FirmwareImage& image, const std::string& fileName) {
    TraceCapture capture;
    LoadOutcome outcome;
    try {
        image.LoadFile(fileName);
    } catch (const SetupFailure& failure) {
        outcome.message = failure.what();
        outcome.reason = failure.Reason();
    }
    outcome.trace = capture.Lines();
    return outcome;
}

inline void ExpectEmpty(const FirmwareImage& image) {
    EXPECT_EQ(image.FileData(), nullptr);
    EXPECT_EQ(image.FileSize(), 0);
    EXPECT_EQ(image.BlockCount(), 0);
    EXPECT_FALSE(image.CheckIdentity());
}

inline void ExpectOpenFailure(const LoadOutcome& outcome, const std::string& fileName,
                              const std::string& errorText) {
    EXPECT_EQ(outcome.trace, std::vector<std::string>{"CreateFile: " + errorText});
    EXPECT_EQ(outcome.message, texts::CouldNotOpenFile(fileName));
}

class FirmwareImageTest : public ::testing::Test {
protected:
    ScratchDir dir_;
    FirmwareImage image_;
};

}  // namespace tamrisk::testing
