// Every fault a device or its surroundings can show, end to end: the
// simulated device plays it over a private JACK server, the command-line
// flasher meets it. Each must end the way the dialogue prescribes, without a
// crash or a hang, leave no connection on the device's ports, and leave the
// server fit for a next download that works. The faults run side by side,
// so the whole matrix takes about as long as its slowest row (a silence
// that runs into the 18 s time-out).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/user_texts.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/json_events.h"
#include "tests/support/private_jack_server.h"

namespace tamrisk::reliability {
namespace {

namespace fs = std::filesystem;
using e2e::Bytes;
using e2e::Child;
using namespace std::chrono_literals;

const std::string kComplete = texts::kDownloadComplete;
const std::string kMismatch = texts::kCircuitMismatch;
const std::string kPrompt = std::string(texts::kTimeoutTitle) + ": " + texts::kTimeoutText;

// Connections to or from the ports of JACK client `client`, as jack_lsp -c
// lists them; -1 when no listing came (`why` then says what jack_lsp said).
// A separate program: libjack in this process could not join the server
// that follows one that was killed.
// libjack names a client's socket after the client alone: a jack_lsp that
// another test run starts on its own server at the same moment takes this
// one's, and one of the two fails to join. Runs of the same suite side by
// side meet there in step, so the tries are spread by a random pause. On a
// loaded machine a join can also take seconds: jack_lsp is run again until
// one listing succeeds, for up to a minute.
// The server is named in the environment, not with -s: jack_lsp copies that
// argument into a buffer one byte short, and a name of 24 or 40 characters
// corrupts its heap, so that every try aborts.
int ConnectionsOf(const std::string& server, const std::string& client, const fs::path& dir,
                  std::string& why) {
    const fs::path out = dir / (client + ".lsp");
    const fs::path err = dir / (client + ".lsp.err");
    std::minstd_rand random(static_cast<unsigned>(getpid()));
    // Once a listing has failed for the whole minute, later ones get a few
    // seconds: the test then fails with the reason within its own time-out.
    static bool neverListed = false;
    const auto deadline = std::chrono::steady_clock::now() + (neverListed ? 5s : 60s);
    bool listed = false;
    int attempts = 0;
    std::string first;
    while (!listed && std::chrono::steady_clock::now() < deadline) {
        if (attempts > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
        ++attempts;
        Child lsp({"/usr/bin/env", "JACK_DEFAULT_SERVER=" + server, "/usr/bin/jack_lsp", "-c"}, out,
                  err);
        const int code = lsp.Wait(30s);
        listed = code == 0;
        if (!listed) {
            const std::string said = "exit " + std::to_string(code) + ": " + e2e::ReadText(err);
            if (first.empty()) first = said;
            why = std::to_string(attempts) + " tries of jack_lsp failed; the first: " + first +
                  "\nthe last: " + said;
        }
    }
    if (!listed) {
        neverListed = true;
        return -1;
    }
    int connections = 0;
    bool mine = false;
    for (const std::string& line : e2e::ReadLines(out)) {
        if (line.empty()) continue;
        if (line[0] != ' ') {
            mine = line.rfind(client + ":", 0) == 0;
        } else if (mine) {
            ++connections;
        }
    }
    return connections;
}

// Exit codes of the flasher.
constexpr int kExitComplete = 0;
constexpr int kExitMismatch = 3;
constexpr int kExitCancelled = 4;
constexpr int kExitFailed = 5;

struct Fault {
    std::string name;                 // the device's client name
    std::vector<std::string> device;  // the device's fault options
    std::vector<std::string> flasher;
    std::vector<int> exits;  // the outcomes the dialogue allows
    std::string text;        // what the flasher must say
};

// 10 blocks, circuit type 0x33 at position 7.
const Bytes& File() {
    static const Bytes file = e2e::MakeFirmware(32 + 9 * 64 + 40, 0x01, 0x33, 77);
    return file;
}

// One device with a flasher against it. The device stays until it is told
// to stop (no --once, which leaves half a second after the last block): an
// acknowledgement lost to a late cycle is made up for by a resend at the
// retry tick, 3 s later, which must still find the device, also for the
// last block.
class DeviceRun {
public:
    DeviceRun(const fs::path& dir, const std::string& server, std::string name,
              std::vector<std::string> deviceOptions, std::vector<std::string> flasherOptions)
        : dir_(dir), server_(server), name_(name), client_(e2e::RunName(name)) {
        std::vector<std::string> argv = {
            e2e::DevsimProgram(), "--server", server,    "--name",     client_,
            "--circuit-types",    "0,0,0x33", "--image", Path(".img"), "--frames",
            Path(".frames"),      "--json"};
        argv.insert(argv.end(), deviceOptions.begin(), deviceOptions.end());
        device_ = std::make_unique<Child>(argv, Path(".dev.out"), Path(".dev.err"));
        flasher_ = std::move(flasherOptions);
    }

    bool DeviceReady() const {
        return e2e::WaitForEvent(Path(".dev.out"), "ready", e2e::kReadyBound);
    }

    void StartFlasher(const Bytes& file = File()) {
        e2e::WriteFile(Path(".vtr"), file);
        std::vector<std::string> argv = {e2e::FlashCliProgram(), "--in", client_ + ":midi_out",
                                         "--out", client_ + ":midi_in"};
        argv.insert(argv.end(), flasher_.begin(), flasher_.end());
        argv.push_back(Path(".vtr"));
        cli_ = std::make_unique<Child>(argv, Path(".cli.out"), Path(".cli.err"));
    }

    // Waits for the flasher; then the device's ports must be free again
    // while the device still runs (or be gone with it).
    void WaitFlasher(bool serverRunning = true) {
        cliExit = cli_->Wait(90s);
        cliOut = e2e::ReadText(Path(".cli.out"));
        cliErr = e2e::ReadText(Path(".cli.err"));
        if (serverRunning) connections = ConnectionsOf(server_, client_, dir_, lspError);
    }

    void StopDevice() {
        device_->Signal(SIGTERM);
        deviceExit = device_->Wait(e2e::kExitBound);
        deviceOut = e2e::ReadText(Path(".dev.out"));
        image = e2e::ReadFile(Path(".img"));
    }

    int cliExit = -3;
    int deviceExit = -3;
    int connections = 0;
    std::string lspError;  // why no listing came, when connections is -1
    std::string cliOut, cliErr, deviceOut;
    Bytes image;

private:
    std::string Path(const std::string& ext) const { return (dir_ / (name_ + ext)).string(); }

    fs::path dir_;
    std::string server_;
    std::string name_;    // of its files
    std::string client_;  // the device's client
    std::vector<std::string> flasher_;
    std::unique_ptr<Child> device_, cli_;
};

class FaultMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tamrisk-faults-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        StartServer();
    }
    void TearDown() override {
        server_.reset();
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(dir_, ignored);
    }

    void StartServer() {
        testing::JackServerOptions options;
        options.busyTimeout = 4min;  // for a free server slot when eight are taken
        server_ = std::make_unique<testing::PrivateJackServer>(options);
        ASSERT_TRUE(server_->Start()) << server_->Error();
    }

    // Clean downloads side by side, under the names the faulty runs used.
    void ExpectNextDownloadsWork(const std::vector<std::string>& names) {
        std::vector<std::unique_ptr<DeviceRun>> runs;
        for (const auto& name : names) {
            runs.push_back(std::make_unique<DeviceRun>(dir_, server_->Name(), name + "-next",
                                                       std::vector<std::string>{},
                                                       std::vector<std::string>{}));
            ASSERT_TRUE(runs.back()->DeviceReady()) << name;
        }
        for (auto& run : runs) run->StartFlasher();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            DeviceRun& run = *runs[i];
            run.WaitFlasher();
            run.StopDevice();
            EXPECT_EQ(run.cliExit, kExitComplete)
                << names[i] << " next: " << run.cliOut << run.cliErr;
            EXPECT_NE(run.cliOut.find(kComplete), std::string::npos) << names[i];
            EXPECT_EQ(run.image, e2e::ExpectedImage(File())) << names[i] << ": " << run.deviceOut;
            EXPECT_EQ(run.connections, 0) << names[i] << ": " << run.lspError;
            EXPECT_EQ(run.deviceExit, 0) << names[i];
        }
    }

    fs::path dir_;
    std::unique_ptr<testing::PrivateJackServer> server_;
};

TEST_F(FaultMatrix, EachFaultEndsAsPrescribedAndTheNextDownloadWorks) {
    const std::vector<Fault> faults = {
        // Lost: the retry tick 3 s later sends the block again.
        {"dropped", {"--drop-reply", "4"}, {}, {kExitComplete}, kComplete},
        // Damaged: the block goes again at once.
        {"corrupted", {"--corrupt-reply", "4"}, {}, {kExitComplete}, kComplete},
        {"too-short", {"--short-before", "4"}, {}, {kExitComplete}, kComplete},
        {"foreign", {"--foreign-before", "4"}, {}, {kExitComplete}, kComplete},
        // Taken as the next block's: the flasher runs one block ahead of the
        // device and finishes on the last block's send, not on its
        // acknowledgement (see the limits in docs/protocol.md). Every block still went.
        {"duplicated", {"--duplicate-ack", "3"}, {}, {kExitComplete}, kComplete},
        // Silent past the fifth resend, answering again before the prompt
        // is answered with Retry.
        {"silent-retry",
         {"--silent-after", "2", "--silent-for", "16500"},
         {"--retries", "1"},
         {kExitComplete},
         kComplete},
        {"silent-cancel", {"--silent-after", "2"}, {}, {kExitCancelled}, kPrompt},
        {"circuit-type", {"--circuit-types", "0,0,0x34"}, {}, {kExitMismatch}, kMismatch},
        // Gone: the next send fails, or the silence runs into the time-out.
        {"exits", {"--exit-after", "3"}, {}, {kExitCancelled, kExitFailed}, ""},
    };
    std::vector<std::unique_ptr<DeviceRun>> runs;
    for (const auto& fault : faults) {
        // A later --circuit-types overrides the matching one.
        runs.push_back(std::make_unique<DeviceRun>(dir_, server_->Name(), fault.name, fault.device,
                                                   fault.flasher));
        ASSERT_TRUE(runs.back()->DeviceReady()) << fault.name;
    }
    for (auto& run : runs) run->StartFlasher();

    std::vector<std::string> names;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const Fault& fault = faults[i];
        DeviceRun& run = *runs[i];
        names.push_back(fault.name);
        run.WaitFlasher();
        run.StopDevice();
        SCOPED_TRACE(fault.name + "\nflasher: " + run.cliOut + run.cliErr +
                     "\ndevice: " + run.deviceOut);
        EXPECT_NE(run.cliExit, -1) << "the flasher hung";
        EXPECT_NE(run.cliExit, -2) << "the flasher crashed";
        EXPECT_NE(std::find(fault.exits.begin(), fault.exits.end(), run.cliExit), fault.exits.end())
            << "exit " << run.cliExit;
        EXPECT_EQ(run.deviceExit, 0) << "the device failed, crashed or hung";
        if (!fault.text.empty()) {
            EXPECT_NE((run.cliOut + run.cliErr).find(fault.text), std::string::npos);
        }
        EXPECT_EQ(run.connections, 0) << run.lspError;
        if (run.cliOut.find(kComplete) != std::string::npos) {
            EXPECT_EQ(run.image, e2e::ExpectedImage(File()));
        }
    }
    // The prompt was met and answered as the flasher was told.
    EXPECT_NE(runs[5]->cliErr.find("Retry (1 of 1)"), std::string::npos) << runs[5]->cliErr;
    EXPECT_NE(runs[6]->cliErr.find("Cancel"), std::string::npos) << runs[6]->cliErr;
    // Nothing after the request once the circuit type is wrong.
    EXPECT_EQ(runs[7]->image.size(), 0u);

    ExpectNextDownloadsWork(names);
}

TEST_F(FaultMatrix, ServerKilledMidDownloadEndsAndANewServerServesTheNextDownload) {
    // Slow replies and a thousand blocks: only the server's end can end
    // this download, however late the kill comes on a busy machine.
    DeviceRun run(dir_, server_->Name(), "server-killed", {"--reply-delay", "200"}, {});
    ASSERT_TRUE(run.DeviceReady());
    run.StartFlasher(e2e::MakeFirmware(32 + 1000 * 64, 0x01, 0x33, 78));
    ASSERT_TRUE(e2e::WaitForLines(dir_ / "server-killed.frames", 4, e2e::kReadyBound));
    server_->Kill();

    run.WaitFlasher(false);
    run.StopDevice();
    SCOPED_TRACE("flasher: " + run.cliOut + run.cliErr + "\ndevice: " + run.deviceOut);
    EXPECT_NE(run.cliExit, -1) << "the flasher hung";
    EXPECT_TRUE(run.cliExit == kExitCancelled || run.cliExit == kExitFailed) << run.cliExit;
    EXPECT_EQ(run.cliOut.find(kComplete), std::string::npos);
    EXPECT_EQ(run.deviceExit, 1) << "the device did not see its server go";

    server_.reset();
    StartServer();
    ExpectNextDownloadsWork({"server-killed"});
}

}  // namespace
}  // namespace tamrisk::reliability
