// Faults of read(2) on a regular file, injected by a --wrap=read seam.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "engine/firmware_image.h"
#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "tests/engine/engine_test_support.h"

namespace {

enum class ReadFault { none, shortByTen, failWithEio, interruptOnce };
// The wrapper has the fixed signature of read and cannot be handed a setting, so the armed fault
// and the call count are globals.
std::atomic<ReadFault> gFault{ReadFault::none};
std::atomic<int> gCalls{0};

}  // namespace

// With --wrap=read the linker sends calls of read to __wrap_read and resolves __real_read to the
// genuine function. Both need C linkage for their names to match.
extern "C" ssize_t __real_read(int fd, void* buffer, size_t count);

// Reads go through unchanged and uncounted while no fault is armed; gCalls therefore counts just
// the calls made under a fault.
extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    switch (gFault.load()) {
        case ReadFault::none:
            return __real_read(fd, buffer, count);
        case ReadFault::shortByTen:
            ++gCalls;
            // Asks for ten bytes less, so the data delivered is real but incomplete. The count is
            // unsigned and must be at least 10; a request for 100 bytes returns 90.
            return __real_read(fd, buffer, count - 10);
        case ReadFault::failWithEio:
            ++gCalls;
            errno = EIO;
            return -1;
        case ReadFault::interruptOnce:
            // The count before the increment is 0 just for the first call after Arm, so that one
            // fails and later ones read normally.
            if (gCalls++ == 0) {
                errno = EINTR;
                return -1;
            }
            return __real_read(fd, buffer, count);
    }
    return -1;
}

namespace tamrisk {
namespace {

using testing::MakeFirmware;
using testing::ScratchDir;
using testing::TraceCapture;

class ReadFaultTest : public ::testing::Test {
protected:
    // Zeroes the count before setting the fault, as interruptOnce depends on starting from 0.
    void Arm(ReadFault fault) {
        gCalls = 0;
        gFault = fault;
    }
    // LoadWith disarms on success and on SetupFailure; this covers another exception that leaves
    // it, so that the next test starts without a fault.
    void TearDown() override { gFault = ReadFault::none; }

    // Loads with the fault armed; returns the exception text, empty on success.
    std::string LoadWith(ReadFault fault, const std::string& fileName) {
        Arm(fault);
        try {
            image_.LoadFile(fileName);
        } catch (const SetupFailure& failure) {
            // Disarms at once, so that reads made after the load are not disturbed.
            gFault = ReadFault::none;
            return failure.what();
        }
        gFault = ReadFault::none;
        return {};
    }

    ScratchDir dir_;
    FirmwareImage image_;
};

TEST_F(ReadFaultTest, ShortReadIsAFailedRead) {
    const std::string fileName = dir_.Write("x.vtf", MakeFirmware(100));
    TraceCapture capture;
    EXPECT_EQ(LoadWith(ReadFault::shortByTen, fileName), texts::CouldNotReadFile(fileName));
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"ReadFile: Read only 90 of 100 bytes"});
    EXPECT_EQ(gCalls.load(), 1);  // one read request, no second try
    EXPECT_EQ(image_.FileData(), nullptr);
    EXPECT_EQ(image_.FileSize(), 0);
}

TEST_F(ReadFaultTest, FailedReadTracesTheSystemText) {
    const std::string fileName = dir_.Write("x.vtf", MakeFirmware(100));
    TraceCapture capture;
    EXPECT_EQ(LoadWith(ReadFault::failWithEio, fileName), texts::CouldNotReadFile(fileName));
    EXPECT_EQ(capture.Lines(),
              std::vector<std::string>{"ReadFile: " + std::string(std::strerror(EIO))});
}

// A read that fails with EINTR has transferred nothing, so repeating the request loses no data.
// The two calls are the interrupted one and the one that delivers the file, and the trace stays
// empty.
TEST_F(ReadFaultTest, InterruptedReadIsRetried) {
    const std::string fileName = dir_.Write("x.vtf", MakeFirmware(100));
    TraceCapture capture;
    EXPECT_EQ(LoadWith(ReadFault::interruptOnce, fileName), "");
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(gCalls.load(), 2);
    EXPECT_EQ(image_.BlockCount(), 2);
}

// The result of the first load is not looked at; it serves to leave by the failing path after the
// file was opened.
TEST_F(ReadFaultTest, FileIsClosedAfterAFailedRead) {
    const std::string fileName = dir_.Write("x.vtf", MakeFirmware(100));
    TraceCapture capture;
    LoadWith(ReadFault::failWithEio, fileName);
    // The lock goes with the descriptor, so a fresh load can take it again.
    EXPECT_EQ(LoadWith(ReadFault::none, fileName), "");
}

}  // namespace
}  // namespace tamrisk
