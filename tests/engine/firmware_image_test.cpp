/*
 * Loads small made-up files through FirmwareImage and checks what the image then holds, or which
 * trace line, message and reason a refusal gives. A file is a 32-byte header, beginning with a
 * 24-byte identity, followed by a payload that is handed out in 64-byte blocks numbered from 1.
 * Tests that expect a refusal go through Load, which turns the exception into values; others call
 * LoadFile directly and let a throw fail the test. After the refusals of identity, size and
 * command the image must be empty, whatever it held before.
 */
#include "engine/firmware_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/firmware_image_fixture.h"

namespace tamrisk {
namespace {

using testing::BlockOf;
using testing::ExpectEmpty;
using testing::FirmwareImageTest;
using testing::kDataIdentity;
using testing::kFpgaIdentity;
using testing::kIdentities;
using testing::kMainCpuIdentity;
using testing::Load;
using testing::MakeFirmware;

// The buffer starts as 0xAA, so a byte that BlockData leaves unwritten shows up as a difference
// from the file's bytes or the 0xFF padding. A refused block number is recorded as a failure but
// does not stop the test.
std::vector<std::uint8_t> Block(const FirmwareImage& image, std::int32_t k) {
    std::vector<std::uint8_t> out(kBlockDataSize, 0xAA);
    EXPECT_TRUE(image.BlockData(k, out.data())) << "block " << k;
    return out;
}

struct BlockCase {
    std::size_t fileSize;
    std::int32_t blockCount;
    // How many of the last block's 64 bytes come from the file; the rest is padding.
    std::size_t lastBlockFileBytes;
};

// GoogleTest finds this by argument lookup and uses it to show the parameter in place of a dump of
// its bytes.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.fileSize << " bytes";
}

class BlockLayoutTest : public FirmwareImageTest,
                        public ::testing::WithParamInterface<BlockCase> {};

// With 100 bytes the payload is 100 - 32 = 68 bytes, which is one full block and 4 bytes more.
// That gives two blocks, the second with 4 bytes of the file and 60 of 0xFF.
TEST_P(BlockLayoutTest, BlocksCoverThePayloadAndPadTheLastWithFF) {
    const BlockCase c = GetParam();
    const auto file = MakeFirmware(c.fileSize);
    const auto outcome = Load(image_, dir_.Write("image.vtf", file));
    // Stops here on a refusal, because the checks below read through FileData and would have
    // nothing to read.
    ASSERT_EQ(outcome.message, "");
    EXPECT_TRUE(outcome.trace.empty());

    EXPECT_EQ(image_.FileSize(), static_cast<std::int32_t>(c.fileSize));
    ASSERT_EQ(image_.BlockCount(), c.blockCount);
    ASSERT_NE(image_.FileData(), nullptr);
    EXPECT_EQ(std::memcmp(image_.FileData(), file.data(), file.size()), 0);
    for (std::int32_t k = 1; k <= c.blockCount; ++k) {
        EXPECT_EQ(Block(image_, k), BlockOf(file, k)) << "block " << k;
    }
    const auto last = Block(image_, c.blockCount);
    // Checks the padding directly, so the test does not rest on BlockOf alone. When the last block
    // is full, 64 file bytes, the loop does not run.
    for (std::size_t i = c.lastBlockFileBytes; i < 64; ++i) EXPECT_EQ(last[i], 0xFF) << i;
}

// The sizes sit on the block borders: 33 is the smallest file with a payload, 96 fills one block
// exactly and 97 starts a second with a single byte. The last case is 32 + 16 * 64 = 1056 bytes,
// 16 full blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, BlockLayoutTest,
                         ::testing::Values(BlockCase{33, 1, 1}, BlockCase{96, 1, 64},
                                           BlockCase{97, 2, 1}, BlockCase{100, 2, 4},
                                           BlockCase{160, 2, 64}, BlockCase{32 + 16 * 64, 16, 64}),
                         [](const auto& info) { return std::to_string(info.param.fileSize); });

// A 100-byte file has blocks 1 and 2, so 0 and 3 are the nearest numbers outside. One buffer
// serves the three calls and is compared at the end, so a write by any of them shows.
TEST_F(FirmwareImageTest, BlockDataOutsideTheBlocksTouchesNothing) {
    image_.LoadFile(dir_.Write("image.vtr", MakeFirmware(100)));
    std::vector<std::uint8_t> out(64, 0xAA);
    EXPECT_FALSE(image_.BlockData(0, out.data()));
    EXPECT_FALSE(image_.BlockData(3, out.data()));
    EXPECT_FALSE(image_.BlockData(-1, out.data()));
    EXPECT_EQ(out, std::vector<std::uint8_t>(64, 0xAA));
}

// An InitCommand of 0x00 is a valid value, not a sign that nothing is loaded; CheckIdentity tells
// the two apart.
TEST_F(FirmwareImageTest, HeaderBytesAreInitCommandAndCircuitType) {
    image_.LoadFile(dir_.Write("image.vte", MakeFirmware(40, kDataIdentity, 0x00, 0x7E)));
    EXPECT_EQ(image_.InitCommand(), 0x00);
    EXPECT_EQ(image_.CircuitType(), 0x7E);
    EXPECT_TRUE(image_.CheckIdentity());
}

TEST_F(FirmwareImageTest, AnyNameIsAcceptedWhenTheIdentityIsRight) {
    for (const char* name : {"main.vtf", "main.vte", "no-extension", "main.VTR.bak"}) {
        const auto outcome = Load(image_, dir_.Write(name, MakeFirmware(97, kMainCpuIdentity)));
        EXPECT_EQ(outcome.message, "") << name;
        EXPECT_TRUE(outcome.trace.empty()) << name;
        EXPECT_EQ(image_.BlockCount(), 2) << name;
    }
}

TEST_F(FirmwareImageTest, EveryIdentityStringIsAccepted) {
    for (std::string_view identity : kIdentities) {
        EXPECT_EQ(Load(image_, dir_.Write("x.vtf", MakeFirmware(33, identity))).message, "")
            << identity;
    }
}

TEST_F(FirmwareImageTest, HeaderRemainderMayHoldAnything) {
    auto file = MakeFirmware(100);
    // Bytes 26 to 31 lie between the header fields and the payload, which starts at byte 32.
    // Filling them must neither cause a refusal nor shift the blocks.
    for (int i = 26; i < 32; ++i) file[static_cast<std::size_t>(i)] = 0xFF;
    image_.LoadFile(dir_.Write("x.vtf", file));
    EXPECT_EQ(Block(image_, 1), BlockOf(file, 1));
    EXPECT_EQ(Block(image_, 2), BlockOf(file, 2));
}

struct IdentityMiss {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(const IdentityMiss& miss, std::ostream* os) {
    *os << miss.name;
}

// Writes the head over the start of an otherwise valid file, so the head alone decides the result.
// It must not be longer than size, as the copy does not check.
std::vector<std::uint8_t> WithHead(std::size_t size, const std::string& head) {
    auto bytes = MakeFirmware(size);
    for (std::size_t i = 0; i < head.size(); ++i) bytes[i] = static_cast<std::uint8_t>(head[i]);
    return bytes;
}

// Each entry misses a valid identity in its own way, mostly by as little as one character or one
// byte, so a comparison that ignores case, trims blanks or stops early is caught.
std::vector<IdentityMiss> IdentityMisses() {
    auto zeroForBlank = MakeFirmware(100, kDataIdentity);
    // The final blank counts as part of the identity, so a zero in its place is a mismatch.
    zeroForBlank[23] = 0x00;
    auto oneBlankShort = MakeFirmware(100, "Vantor 4x2 MAIN CPU    ");
    oneBlankShort[23] = 0x01;  // the header byte the short string runs into
    // Keeps the first 23 bytes of a valid file. What is there matches, so the refusal has to come
    // from the length.
    const auto first23 = MakeFirmware(100, kMainCpuIdentity);
    return {
        {"LowerCaseLetter", WithHead(100, "Vantor 4x2 fpga EEPROM  ")},
        {"LowerCaseFirstLetter", WithHead(100, "vantor 4x2 MAIN CPU     ")},
        {"OneBlankTooFew", oneBlankShort},
        {"ZeroForFinalBlank", zeroForBlank},
        {"First23BytesOnly", {first23.begin(), first23.begin() + 23}},
        {"Empty", {}},
        {"NotFirmwareAtAll", std::vector<std::uint8_t>(4096, 0x00)},
    };
}

class IdentityMissTest : public FirmwareImageTest,
                         public ::testing::WithParamInterface<IdentityMiss> {};

// The empty and the 23-byte file belong here too: a file too short for an identity is refused for
// its identity, not for its missing payload.
TEST_P(IdentityMissTest, IsRefusedAsNotATamriskFile) {
    const std::string fileName = dir_.Write("candidate.vtf", GetParam().bytes);
    const auto outcome = Load(image_, fileName);
    EXPECT_EQ(outcome.trace, std::vector<std::string>{"Not a proper Tamrisk file"});
    EXPECT_EQ(outcome.message, texts::NotATamriskFile(fileName));
    ExpectEmpty(image_);
}

INSTANTIATE_TEST_SUITE_P(NearMisses, IdentityMissTest, ::testing::ValuesIn(IdentityMisses()),
                         [](const auto& info) { return std::string(info.param.name); });

// From 24 bytes on the identity is complete, so these files pass that test and fail for want of a
// payload. At 24 bytes there is not even an InitCommand byte; at 32 the header is whole but no
// block follows.
TEST_F(FirmwareImageTest, FileWithoutPayloadIsRefused) {
    for (std::size_t size : {24u, 25u, 26u, 31u, 32u}) {
        const std::string fileName = dir_.Write("short.vtf", MakeFirmware(size));
        const auto outcome = Load(image_, fileName);
        EXPECT_EQ(outcome.trace, std::vector<std::string>{"No firmware data"}) << size;
        EXPECT_EQ(outcome.message, texts::NoFirmwareData(fileName)) << size;
        ExpectEmpty(image_);
    }
}

// In MIDI a byte of 0x80 or more is a status byte and cannot stand as data within a message. The
// values include the lowest and the highest with the top bit set, and 0x7F below is the largest
// one accepted.
TEST_F(FirmwareImageTest, InitCommandWithTopBitIsRefused) {
    for (int command : {0x80, 0xF0, 0xF7, 0xFF}) {
        const std::string fileName = dir_.Write(
            "x.vtf", MakeFirmware(100, kFpgaIdentity, static_cast<std::uint8_t>(command)));
        const auto outcome = Load(image_, fileName);
        EXPECT_EQ(outcome.trace, std::vector<std::string>{"Invalid initialize command"}) << command;
        EXPECT_EQ(outcome.message, texts::InvalidInitCommand(fileName)) << command;
        ExpectEmpty(image_);
    }
    EXPECT_EQ(Load(image_, dir_.Write("ok.vtf", MakeFirmware(100, kFpgaIdentity, 0x7F))).message,
              "");
}

TEST_F(FirmwareImageTest, IdentityIsTestedBeforeTheOtherRefusals) {
    // The head is 24 characters long with 0x01 where the final blank belongs, and 28 bytes leave
    // no payload. Two refusals would fit; the single trace line shows that the identity is tested
    // first.
    const std::string fileName = dir_.Write("x.vtf", WithHead(28, "Vantor 4x2 FPGA EEPROM \x01"));
    EXPECT_EQ(Load(image_, fileName).trace, std::vector<std::string>{"Not a proper Tamrisk file"});
}

// A sparse file of `size` bytes that begins with a valid header.
std::string WriteSparse(const testing::ScratchDir& dir, const std::string& name,
                        std::int64_t size) {
    // Just the 32 header bytes are written. Growing the file with resize_file makes the rest read
    // as zeros, so a huge file costs no writing of its contents.
    const std::string fileName = dir.Write(name, MakeFirmware(32));
    std::error_code error;
    std::filesystem::resize_file(fileName, static_cast<std::uintmax_t>(size), error);
    EXPECT_FALSE(error) << error.message();
    return fileName;
}

// The sizes are one byte over the limit, 2^31, which no longer fits a signed 32-bit number, and
// one beyond 4 GiB. The size therefore has to be tested in 64 bits before it is narrowed for
// FileSize.
TEST_F(FirmwareImageTest, FileWhoseBlockCountExceeds21BitsIsRefused) {
    // 4 GiB + 100 would look like 100 bytes to anything that keeps the low 32 bits.
    for (std::int64_t size :
         {kMaxFileSize + 1, std::int64_t{1} << 31, (std::int64_t{1} << 32) + 100}) {
        const std::string fileName = WriteSparse(dir_, "huge.vtf", size);
        const auto outcome = Load(image_, fileName);
        EXPECT_EQ(outcome.trace, std::vector<std::string>{"Firmware file too large"}) << size;
        EXPECT_EQ(outcome.message, texts::FileTooLarge(fileName)) << size;
        ExpectEmpty(image_);
    }
}

TEST_F(FirmwareImageTest, LargestFileFitsTheBlockNumbers) {
    const auto outcome = Load(image_, WriteSparse(dir_, "largest.vtf", kMaxFileSize));
    ASSERT_EQ(outcome.message, "");
    EXPECT_EQ(image_.FileSize(), kMaxFileSize);
    EXPECT_EQ(image_.BlockCount(), kMaxBlockCount);
    // The last block lies in the part added by resize_file, so its file bytes are zeros. A 0xFF
    // here would mean padding, that is, a payload that does not fill the block.
    EXPECT_EQ(Block(image_, kMaxBlockCount), std::vector<std::uint8_t>(64, 0x00));
}

// Beside its fixed text, each refusal carries the facts a person needs:
// what the header holds against what was expected, or the sizes. (The
// refusals to open carry the system's text, tested per system.)
TEST_F(FirmwareImageTest, EachRefusalCarriesItsReason) {
    // The three identity refusals below share this ending, which names the accepted identities
    // with their trailing blanks inside the quotes.
    const std::string expected =
        "; expected one of \"Vantor 4x2 FPGA EEPROM  \", \"Vantor 4x2 MAIN CPU     \", "
        "\"Vantor 4x2 DATA EEPROM  \"";
    // The bytes found are shown as quoted text: printable ones as they are, others as \x and two
    // hex digits. The quote character is escaped as well, as \x22, so that it cannot be taken for
    // the end of the text.
    const struct {
        std::string fileName;
        std::string reason;
    } cases[] = {
        {dir_.Write("empty.vtf", {}), "the file is empty" + expected},
        {dir_.Write("short.vtf", {'M', 'Z', 0x90, 0x00, '"'}),
         "the file holds only 5 bytes, \"MZ\\x90\\x00\\x22\"" + expected},
        {dir_.Write("lower.vtf", WithHead(100, "Vantor 4x2 fpga EEPROM  ")),
         "its first 24 bytes are \"Vantor 4x2 fpga EEPROM  \"" + expected},
        {dir_.Write("bare.vtf", MakeFirmware(32)),
         "32 bytes: the 32-byte header and no block after it"},
        {dir_.Write("status.vtf", MakeFirmware(100, kFpgaIdentity, 0xF0)),
         "InitCommand 0xF0 (byte 24) is 0x80 or more, a status byte in MIDI"},
        {WriteSparse(dir_, "huge.vtf", kMaxFileSize + 1),
         std::to_string(kMaxFileSize + 1) + " bytes; a firmware file holds at most " +
             std::to_string(kMaxFileSize) + " bytes"},
    };
    for (const auto& c : cases) {
        const auto outcome = Load(image_, c.fileName);
        EXPECT_NE(outcome.message, "") << c.fileName;
        EXPECT_EQ(outcome.reason, c.reason) << c.fileName;
    }
}

TEST_F(FirmwareImageTest, SecondLoadReplacesTheFirstCompletely) {
    // The two files differ in size, identity, InitCommand and circuit type, so a value left from
    // the first shows. The second is shorter: its 65 payload bytes put one byte and 63 of padding
    // into block 2, where the first file had 64 bytes of its own.
    const auto first = MakeFirmware(160, kFpgaIdentity, 0x20, 0x01, 0);
    const auto second = MakeFirmware(97, kDataIdentity, 0x00, 0x02, 99);
    image_.LoadFile(dir_.Write("first.vtf", first));
    image_.LoadFile(dir_.Write("second.vte", second));
    EXPECT_EQ(image_.FileSize(), 97);
    EXPECT_EQ(image_.BlockCount(), 2);
    EXPECT_EQ(image_.InitCommand(), 0x00);
    EXPECT_EQ(image_.CircuitType(), 0x02);
    EXPECT_EQ(std::memcmp(image_.FileData(), second.data(), second.size()), 0);
    EXPECT_EQ(Block(image_, 1), BlockOf(second, 1));
    EXPECT_EQ(Block(image_, 2), BlockOf(second, 2));
}

TEST_F(FirmwareImageTest, FailedLoadDiscardsThePreviousImage) {
    image_.LoadFile(dir_.Write("good.vtf", MakeFirmware(160)));
    // Goes through Load because LoadFile would throw here and end the test before the image is
    // looked at.
    Load(image_, dir_.Write("bad.vtf", WithHead(160, "Not firmware at all.....")));
    ExpectEmpty(image_);
    std::vector<std::uint8_t> out(64);
    EXPECT_FALSE(image_.BlockData(1, out.data()));
}

// Name and size stay the same and just the InitCommand differs, so an image that recognised the
// file by either and kept its old contents would fail.
TEST_F(FirmwareImageTest, FileChangedOnDiskIsReadAfresh) {
    const std::string fileName = dir_.Write("same.vtf", MakeFirmware(100, kFpgaIdentity, 0x20));
    image_.LoadFile(fileName);
    dir_.Write("same.vtf", MakeFirmware(100, kFpgaIdentity, 0x21));
    image_.LoadFile(fileName);
    EXPECT_EQ(image_.InitCommand(), 0x21);
}

}  // namespace
}  // namespace tamrisk
