// Opening the file: what POSIX systems refuse, and the advisory lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/engine/firmware_image_fixture.h"

namespace tamrisk {
namespace {

using testing::ExpectEmpty;
using testing::ExpectOpenFailure;
using testing::FirmwareImageTest;
using testing::Load;
using testing::MakeFirmware;

// The expected system text is made from ENOENT with strerror, so no wording of the platform is
// spelled out here. The image was empty before the load and must still be so after it.
TEST_F(FirmwareImageTest, MissingFileCannotBeOpened) {
    const std::string fileName = dir_.Path("missing.vtf");
    ExpectOpenFailure(Load(image_, fileName), fileName, std::strerror(ENOENT));
    ExpectEmpty(image_);
}

TEST_F(FirmwareImageTest, DirectoryIsNotARegularFile) {
    const std::string fileName = dir_.Path("folder.vtf");
    ASSERT_EQ(::mkdir(fileName.c_str(), 0755), 0);
    ExpectOpenFailure(Load(image_, fileName), fileName, "Not a regular file");
}

// Opening a FIFO for plain reading blocks until something opens it for writing. No writer ever
// comes here, so a load that opened the path in the ordinary blocking way would hang this test
// instead of failing it.
TEST_F(FirmwareImageTest, FifoIsRefusedWithoutWaitingForAWriter) {
    const std::string fileName = dir_.Path("pipe.vtf");
    ASSERT_EQ(::mkfifo(fileName.c_str(), 0600), 0);
    ExpectOpenFailure(Load(image_, fileName), fileName, "Not a regular file");
}

TEST_F(FirmwareImageTest, DeviceIsNotARegularFile) {
    ExpectOpenFailure(Load(image_, "/dev/null"), "/dev/null", "Not a regular file");
}

// A flock lock belongs to the open file description, not to the process, so a second open within
// this test stands in for another program. The holder takes just a shared lock; being refused even
// then means the load wants the file exclusively.
TEST_F(FirmwareImageTest, FileLockedByAnotherProgramCannotBeOpened) {
    const std::string fileName = dir_.Write("held.vtf", MakeFirmware(100));
    const int holder = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_SH | LOCK_NB), 0);
    ExpectOpenFailure(Load(image_, fileName), fileName, std::strerror(EWOULDBLOCK));
    ::close(holder);
    // Closing the holder dropped its lock, so the same unchanged file now loads. This shows that
    // the lock alone caused the refusal.
    EXPECT_EQ(Load(image_, fileName).message, "");
}

// The refusals to open carry the system's text, or who holds the file.
TEST_F(FirmwareImageTest, EachRefusalToOpenCarriesItsReason) {
    const std::string held = dir_.Write("held.vtf", MakeFirmware(100));
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_SH | LOCK_NB), 0);
    // For the held file the reason names the cause in words, while the trace checked in the test
    // above carries the EWOULDBLOCK text.
    const struct {
        std::string fileName;
        std::string reason;
    } cases[] = {
        {dir_.Path("missing.vtf"), std::strerror(ENOENT)},
        {"/dev/null", "not a regular file"},
        {held, "another program holds it open"},
    };
    for (const auto& c : cases) {
        const auto outcome = Load(image_, c.fileName);
        EXPECT_NE(outcome.message, "") << c.fileName;
        EXPECT_EQ(outcome.reason, c.reason) << c.fileName;
    }
    ::close(holder);
}

TEST_F(FirmwareImageTest, LoadReleasesTheFileLockAndDescriptor) {
    const std::string fileName = dir_.Write("x.vtf", MakeFirmware(100));
    // The three names end the load in different ways: a success, a file that does not exist, and
    // one whose two bytes cannot hold an identity.
    for (const std::string& name : {fileName, dir_.Path("missing"), dir_.Write("bad", {1, 2})}) {
        Load(image_, name);
    }
    const int other = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // An exclusive request that may not wait is granted only when no other open description still
    // holds a lock on the file, so a descriptor left open with its lock would fail it.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

}  // namespace
}  // namespace tamrisk
