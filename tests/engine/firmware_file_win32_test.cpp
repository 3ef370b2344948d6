// Opening the file: what Windows refuses, and the sharing that keeps other
// programs from writing it meanwhile.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "tests/engine/firmware_image_fixture.h"

namespace tamrisk {
namespace {

using testing::ExpectEmpty;
using testing::ExpectOpenFailure;
using testing::FirmwareImageTest;
using testing::Load;
using testing::MakeFirmware;

// LastErrorText takes no argument, so the code is planted as the thread's last error first. The
// expected texts thus come from the system and need not be spelled out. Nothing may run between
// the two calls that could change the last error.
std::string TextOf(DWORD code) {
    ::SetLastError(code);
    return LastErrorText();
}

// Owns one file handle and closes it at the end of the scope, also when an ASSERT returns early.
// Copying is deleted because two owners would close the same handle twice.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        // CreateFile reports failure as INVALID_HANDLE_VALUE, not as null, so that is the value
        // that must not be closed.
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// OPEN_EXISTING makes this fail on a missing file rather than create one. The share argument says
// which accesses other handles may have while this one is open; 0 admits none.
HANDLE Open(const std::string& fileName, DWORD access, DWORD share) {
    return ::CreateFileA(fileName.c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(FirmwareImageTest, MissingFileCannotBeOpened) {
    const std::string fileName = dir_.Path("missing.vtf");
    ExpectOpenFailure(Load(image_, fileName), fileName, TextOf(ERROR_FILE_NOT_FOUND));
    ExpectEmpty(image_);
}

TEST_F(FirmwareImageTest, DirectoryCannotBeOpened) {
    const std::string fileName = dir_.Path("folder.vtf");
    ASSERT_TRUE(std::filesystem::create_directory(fileName));
    // CreateFile refuses a directory unless asked for backup semantics, so the failure is the
    // system's access error and not the regular file check.
    ExpectOpenFailure(Load(image_, fileName), fileName, TextOf(ERROR_ACCESS_DENIED));
}

TEST_F(FirmwareImageTest, DeviceIsNotARegularFile) {
    // NUL can be opened like a file, so the refusal has to come from a look at the file type after
    // opening.
    ExpectOpenFailure(Load(image_, "NUL"), "NUL", "Not a regular file");
}

TEST_F(FirmwareImageTest, FileBeingWrittenByAnotherProgramCannotBeOpened) {
    const std::string fileName = dir_.Write("held.vtf", MakeFirmware(100));
    {
        // The writer shares both reading and writing, so it does not itself stand in the way. The
        // sharing violation arises because the load does not accept a handle that already has
        // write access.
        Handle writer(Open(fileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
        ASSERT_NE(writer.get(), INVALID_HANDLE_VALUE);
        ExpectOpenFailure(Load(image_, fileName), fileName, TextOf(ERROR_SHARING_VIOLATION));
    }
    // The end of the block closed the writer, so the same file now loads.
    EXPECT_EQ(Load(image_, fileName).message, "");
}

// The refusals to open carry the system's text, or who holds the file.
TEST_F(FirmwareImageTest, EachRefusalToOpenCarriesItsReason) {
    const std::string held = dir_.Write("held.vtf", MakeFirmware(100));
    // The writer must stay open until the loop has run, since the last case depends on it.
    Handle writer(Open(held, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    ASSERT_NE(writer.get(), INVALID_HANDLE_VALUE);
    const struct {
        std::string fileName;
        std::string reason;
    } cases[] = {
        {dir_.Path("missing.vtf"), TextOf(ERROR_FILE_NOT_FOUND)},
        {"NUL", "not a regular file"},
        {held, "another program holds it open"},
    };
    for (const auto& c : cases) {
        const auto outcome = Load(image_, c.fileName);
        EXPECT_NE(outcome.message, "") << c.fileName;
        EXPECT_EQ(outcome.reason, c.reason) << c.fileName;
    }
}

TEST_F(FirmwareImageTest, LoadClosesTheFile) {
    const std::string fileName = dir_.Write("x.vtf", MakeFirmware(100));
    // A successful load, a failed open and a refused identity leave the load by different paths.
    for (const std::string& name : {fileName, dir_.Path("missing"), dir_.Write("bad", {1, 2})}) {
        Load(image_, name);
    }
    // Shared with no one: refused while any handle of the file is open.
    Handle exclusive(Open(fileName, GENERIC_READ | GENERIC_WRITE, 0));
    EXPECT_NE(exclusive.get(), INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace tamrisk
