// The shipped command-line flasher with no MIDI service at all: what it
// does to the files it is given, to odd names, and when memory runs out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/user_texts.h"
#include "tests/e2e/e2e_support.h"

namespace tamrisk::e2e {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch directory and an environment in which no JACK server answers, and runs
// the flasher there with both outputs captured. Tests call Run and then look at its return value,
// out_ and err_.
class CliOffline : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test programs running side by side out of each other's files.
        dir_ = fs::temp_directory_path() / ("tamrisk-cli-offline-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // A JACK server name that nothing uses: no service answers.
        setenv("JACK_DEFAULT_SERVER", ("tamrisk-none-" + std::to_string(getpid())).c_str(), 1);
        // Without this the JACK library might start a server itself, and the flasher would find a
        // service after all.
        setenv("JACK_NO_START_SERVER", "1", 1);
    }
    void TearDown() override {
        // After a failure the files stay behind to be looked at.
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // Runs the flasher with `args`; its output lands in out_ and err_.
    int Run(std::vector<std::string> args, const std::string& shell = {}) {
        // With a `shell` text, sh takes the word after the script as $0 and the rest as "$@", so
        // odd file names are never parsed by the shell. The exec keeps limits such as ulimit in
        // force and makes the exit code the flasher's own.
        if (shell.empty()) {
            args.insert(args.begin(), FlashCliProgram());
        } else {
            // `shell` runs first, then the flasher in its place.
            args.insert(args.begin(),
                        {"/bin/sh", "-c", shell + "; exec \"$0\" \"$@\"", FlashCliProgram()});
        }
        Child cli(args, dir_ / "cli.out", dir_ / "cli.err");
        const int code = cli.Wait(20s);
        // Each run replaces the texts of the one before, so check them before calling Run again.
        out_ = ReadText(dir_ / "cli.out");
        err_ = ReadText(dir_ / "cli.err");
        return code;
    }

    fs::path dir_;
    std::string out_, err_;
};

TEST_F(CliOffline, ATraceNamingTheFirmwareFileIsRefusedAndTheFileKept) {
    const Bytes file = MakeFirmware(200, 0x01, 0x00, 1);
    const fs::path firmware = dir_ / "fw.vtr";
    WriteFile(firmware, file);
    // A hard link shares the file but not its path, so comparing names, even resolved ones, would
    // miss it. The link has to be recognised by the file it leads to.
    fs::create_hard_link(firmware, dir_ / "hard.vtr");
    fs::create_symlink(firmware, dir_ / "soft.vtr");
    // Joining paths does not tidy them: the "." stays, giving a different spelling of the same
    // file.
    const std::string other = (dir_ / "." / "fw.vtr").string();
    const std::vector<std::vector<std::string>> cases = {
        {"--trace", firmware, firmware},
        {"--trace", firmware, "--info", firmware},
        {"--trace", other, firmware},
        {"--trace", dir_ / "hard.vtr", firmware},
        {"--trace", dir_ / "soft.vtr", "--info", firmware},
        {"--info", firmware, "--trace", dir_ / "hard.vtr"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(Run(args), 2) << args[1] << "\n" << err_;
        EXPECT_NE(err_.find("is the firmware file"), std::string::npos) << err_;
        // Stops at the first damaged file, as the later cases would start from a ruined one.
        ASSERT_EQ(ReadFile(firmware), file) << args[1];
    }
    // Another trace file is written, and emptied of an earlier run's lines.
    WriteFile(dir_ / "trace.log", Bytes(5000, 'x'));
    EXPECT_EQ(Run({"--trace", dir_ / "trace.log", "--info", firmware}), 0) << err_;
    // Any x left over would come from the 5000 written above. This holds only while the trace of
    // an --info run has no x in its own text.
    EXPECT_EQ(ReadText(dir_ / "trace.log").find('x'), std::string::npos);
    EXPECT_EQ(ReadFile(firmware), file);
}

TEST_F(CliOffline, InfoShowsALongNameWhole) {
    fs::path deep = dir_;
    // Eight folders of 150 letters, aaa... to hhh..., make over 1200 characters with their
    // slashes. Each stays below the usual limit of 255 for a single name.
    for (int i = 0; i < 8; ++i) deep /= std::string(150, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const fs::path firmware = deep / "fw.vtr";
    WriteFile(firmware, MakeFirmware(200, 0x20, 0x11, 2));
    ASSERT_GT(firmware.string().size(), 1100u);
    EXPECT_EQ(Run({"--info", firmware}), 0) << err_;
    EXPECT_NE(out_.find("File:         " + firmware.string() + "\n"), std::string::npos) << out_;
    // The identity is shown with its padding: 19 characters of text and 5 spaces, 24 in all.
    EXPECT_NE(out_.find("Identity:     \"Vantor 4x2 MAIN CPU     \", processor firmware"),
              std::string::npos)
        << out_;
    // 200 bytes less the 32 of the header leave 168, which is two full blocks and 40 bytes over:
    // the partial block counts as a third.
    EXPECT_NE(out_.find("Blocks:       3 of 64 bytes\n"), std::string::npos) << out_;
}

TEST_F(CliOffline, ANameThatIsNoTextOpensAndPrintsAsItsBytes) {
    // 0xFF 0xFE is not UTF-8, nor any text in it.
    const fs::path firmware = dir_ / "fw-\xff\xfe.vtr";
    WriteFile(firmware, MakeFirmware(200, 0x20, 0x11, 3));
    EXPECT_EQ(Run({"--info", firmware}), 0) << err_;
    EXPECT_NE(out_.find("File:         " + firmware.string() + "\n"), std::string::npos) << out_;
    const fs::path missing = dir_ / "gone-\xff\xfe.vtr";
    EXPECT_EQ(Run({"--info", missing}), 1);
    // The whole error text is compared, so the name must come out byte for byte, with the system's
    // reason on an indented second line.
    EXPECT_EQ(err_,
              texts::CouldNotOpenFile(missing.string()) + "\n  " + std::strerror(ENOENT) + "\n");
}

TEST_F(CliOffline, NoPortsAtAllSaysWhy) {
    // The JACK settings in SetUp do not hide the ALSA sequencer, so where it can be opened there
    // may be ports and the messages below would not appear.
    if (access("/dev/snd/seq", R_OK | W_OK) == 0) {
        GTEST_SKIP() << "the ALSA sequencer offers ports on this machine";
    }
    const fs::path firmware = dir_ / "fw.vtr";
    WriteFile(firmware, MakeFirmware(200, 0x01, 0x00, 4));
    EXPECT_EQ(Run({firmware}), 1);
    EXPECT_EQ(
        err_,
        std::string(texts::kCouldNotOpenInput) + "\n" +
            "tamrisk-flash-cli: no MIDI input ports: is a MIDI interface plugged in, or a JACK "
            "server running?\n");
    // Naming a port that cannot be found ends with 2, while the run above, which named none, ends
    // with 1.
    EXPECT_EQ(Run({"--out", "0", firmware}), 2);
    EXPECT_NE(err_.find("tamrisk-flash-cli: no MIDI output ports: is a MIDI interface plugged in, "
                        "or a JACK server running?\n"),
              std::string::npos)
        << err_;
}

TEST_F(CliOffline, OutOfMemoryEndsLikeASetUpFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    // The largest file there can be: 2^21 - 1 blocks, sparse on disk.
    const fs::path firmware = dir_ / "largest.vtr";
    WriteFile(firmware, MakeFirmware(32, 0x01, 0x00, 5));
    // 32 + 64 * 2097151 is 134217696 bytes. The limit of 150000 KiB below is 153600000, so one
    // copy of the file would leave about 19 MB for the program and its libraries.
    fs::resize_file(firmware, 32 + 64 * ((1u << 21) - 1));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--info", firmware}, std::vector<std::string>{firmware}}) {
        EXPECT_EQ(Run(args, "ulimit -v 150000"), 1) << args[0] << "\n" << err_;
        // Exactly this line and nothing else: an exception that escaped would end the program by a
        // signal with a different text.
        EXPECT_EQ(err_, "Out of memory\n") << args[0];
    }
}

}  // namespace
}  // namespace tamrisk::e2e
