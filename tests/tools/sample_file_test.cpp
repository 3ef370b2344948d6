// The sample file the simulated device writes: a firmware file of the kind
// asked for that the load accepts and the simulated device takes.
#include "tools/devsim/sample_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/firmware_image.h"
#include "engine/sysex_frame.h"
#include "tests/support/firmware_builder.h"
#include "tools/devsim/devsim_arguments.h"

namespace tamrisk::devsim {
namespace {

// Each kind goes through the whole path: made in memory, written to disk, loaded back as a
// firmware image, then checked against the identity, size and block count expected for it.
TEST(SampleFile, EachKindLoadsWithTheHeaderTheDeviceAccepts) {
    // The process id keeps test runs going on at the same time from writing over each other's
    // file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("sample-" + std::to_string(getpid()) + ".vtx");
    // A last, partly filled block counts as a whole one: 1000 bytes come to more than 15 blocks of
    // 64, so 16 are expected. The 33-byte case is one byte above the size that the command line
    // refuses.
    const struct {
        SampleKind kind;
        std::string_view identity;
        std::int64_t size;
        std::int32_t blocks;
    } cases[] = {
        {SampleKind::Video, testing::kFpgaIdentity, 33, 1},
        {SampleKind::Processor, testing::kMainCpuIdentity, 65536, 1024},
        {SampleKind::User, testing::kDataIdentity, 1000, 16},
    };
    // All kinds share one path, so a failed write must stop the test, or the load would read the
    // file of the kind before.
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteSample(path.string(), MakeSample(c.kind, c.size, 0x42)));
        FirmwareImage image;
        ASSERT_NO_THROW(image.LoadFile(path.string())) << c.identity;
        EXPECT_EQ(std::memcmp(image.FileData(), c.identity.data(), 24), 0) << c.identity;
        EXPECT_EQ(image.FileSize(), c.size);
        EXPECT_EQ(image.BlockCount(), c.blocks);
        EXPECT_EQ(image.CircuitType(), 0x42);
        // The device reports the third of its circuit types there.
        EXPECT_EQ(CircuitTypePosition(image.InitCommand()), 7);
    }
    std::filesystem::remove(path);

    // The same bytes each time; blocks that differ from one another.
    const auto a = MakeSample(SampleKind::User, 32 + 3 * 64, 0);
    EXPECT_EQ(a, MakeSample(SampleKind::User, 32 + 3 * 64, 0));
    // The sample is 224 bytes long; bytes 32 to 95 are compared with bytes 96 to 159.
    EXPECT_NE(std::memcmp(&a[32], &a[96], 64), 0);
    // A folder that does not exist gives false, not an exception.
    EXPECT_FALSE(WriteSample("/nonexistent-folder/sample.vtr", a));
}

TEST(SampleFile, TheCommandLineNamesFileKindAndSize) {
    // Takes the list by value, because the program name has to go in front as the first argument.
    auto parse = [](std::vector<std::string> args) {
        args.insert(args.begin(), "tamrisk-devsim");
        return ParseDevsimArguments(args);
    };
    // The kind stays the text as given, even where the file name's ending would suggest another
    // one.
    const DevsimArguments a =
        parse({"--write-sample", "x.vte", "--kind", "video", "--size", "640"});
    EXPECT_EQ(a.action, DevsimArguments::Action::WriteSample);
    EXPECT_EQ(a.samplePath, "x.vte");
    EXPECT_EQ(a.sampleKind, "video");
    EXPECT_EQ(a.sampleSize, 640);
    EXPECT_EQ(parse({"--write-sample", "x"}).sampleSize, 65536);
    EXPECT_EQ(SampleKindFor("fw.vtf"), SampleKind::Video);
    EXPECT_EQ(SampleKindFor("fw.vte"), SampleKind::User);
    // An ending that is neither of the two above falls back to the processor kind.
    EXPECT_EQ(SampleKindFor("fw.bin"), SampleKind::Processor);
    // An unknown kind, a size too small, an empty file name, and a size or kind without a file to
    // write.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--write-sample", "x", "--kind", "audio"},
          {"--write-sample", "x", "--size", "32"},
          {"--write-sample", ""},
          {"--size", "100"},
          {"--kind", "user"}}) {
        EXPECT_EQ(parse(wrong).action, DevsimArguments::Action::Error) << wrong.back();
    }
}

}  // namespace
}  // namespace tamrisk::devsim
