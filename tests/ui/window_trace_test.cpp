// Where the window's trace goes: by default never to the terminal, to a
// file or standard error when the setting names one.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <string>

#include "trace/debug_trace.h"
#include "ui/WindowTrace.h"

namespace tamrisk::testing {
namespace {

class WindowTraceTest : public ::testing::Test {
protected:
    // SetTraceSink hands back the sink it replaces, so an empty one goes in for a moment just to
    // learn the current one. It is put back at once, and before_ keeps a copy for TearDown, so a
    // sink installed by one test does not leak into the next.
    void SetUp() override {
        before_ = SetTraceSink({});
        SetTraceSink(before_);
    }
    void TearDown() override { SetTraceSink(before_); }

    // What reaches standard error while `lines` are traced.
    static std::string Stderr(std::initializer_list<const char*> lines) {
        ::testing::internal::CaptureStderr();
        for (const char* line : lines) DebugTrace(line);
        return ::testing::internal::GetCapturedStderr();
    }

private:
    TraceSink before_;
};

TEST_F(WindowTraceTest, ByDefaultNothingReachesTheTerminal) {
    ASSERT_FALSE(InstallWindowTrace("").has_value());
    EXPECT_EQ(Stderr({"midiOutLongMsg: 1", "F0 00 2E 51 70 00 00 00 6F F7 "}), "");
}

TEST_F(WindowTraceTest, DashMeansStandardError) {
    ASSERT_FALSE(InstallWindowTrace("-").has_value());
    EXPECT_EQ(Stderr({"one", "two"}), "one\ntwo\n");
}

TEST_F(WindowTraceTest, AFileGetsEveryLineAppendedAndTheTerminalNone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("trace.log")).toStdString();
    // The unnamed stream closes at the end of this statement, so "kept" is in the file before the
    // trace opens it.
    std::ofstream(path) << "kept\n";
    ASSERT_FALSE(InstallWindowTrace(path).has_value());
    // The 600-character string lives until the whole statement ends, so its pointer stays valid
    // while the lines are traced.
    EXPECT_EQ(Stderr({"one", std::string(600, 'x').c_str()}), "");
    std::stringstream text;
    // The sink is still installed here, so the lines must have reached the file already, not wait
    // in a buffer.
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(text.str(), "kept\none\n" + std::string(600, 'x') + "\n");
}

TEST_F(WindowTraceTest, AFileThatCannotBeOpenedGivesTheReasonAndChangesNothing) {
    const std::optional<std::string> failure = InstallWindowTrace("/nonexistent-dir/trace.log");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, "No such file or directory");
}

}  // namespace
}  // namespace tamrisk::testing
