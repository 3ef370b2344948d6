// The fixture of the tests that run the shipped programs on a private JACK
// server: the server and a scratch folder of the test's own, which stays
// behind, with the programs' output, when the test failed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/json_events.h"
#include "tests/support/private_jack_server.h"

namespace tamrisk::e2e {

class JackE2eTest : public ::testing::Test {
protected:
    // The folder is named `folder`, this process and the server.
    explicit JackE2eTest(std::string folder, testing::JackServerOptions options = {})
        : folder_(std::move(folder)), options_(std::move(options)) {}

    // A short period keeps round trips short; when all eight server slots
    // are taken, a while to wait for a free one.
    static testing::JackServerOptions ForDownloads() {
        testing::JackServerOptions options;
        options.busyTimeout = std::chrono::minutes(4);
        options.period = 64;
        return options;
    }

    void SetUp() override {
        server_ = std::make_unique<testing::PrivateJackServer>(options_);
        ASSERT_TRUE(server_->Start()) << server_->Error();
        dir_ = std::filesystem::temp_directory_path() /
               (folder_ + "-" + std::to_string(getpid()) + "-" + server_->Name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        server_.reset();
        if (!HasFailure()) std::filesystem::remove_all(dir_);
    }

    std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

    // A device named `name` with ports midi_in and midi_out, once ready.
    std::unique_ptr<Child> StartDevice(const std::string& name,
                                       const std::vector<std::string>& options) {
        auto device = StartJackDevice(server_->Name(), dir_, name, options);
        EXPECT_TRUE(WaitForEvent(Path(name + ".dev.out"), "ready", kReadyBound))
            << ReadText(Path(name + ".dev.err"));
        return device;
    }

    // The flasher's command line for the ports of the device `name` (its
    // client is RunName(name)), then
    // `options`.
    static std::vector<std::string> FlasherFor(const std::string& name,
                                               const std::vector<std::string>& options) {
        std::vector<std::string> argv = {FlashCliProgram(), "--in", RunName(name) + ":midi_out",
                                         "--out", RunName(name) + ":midi_in"};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }

    std::unique_ptr<testing::PrivateJackServer> server_;
    std::filesystem::path dir_;

private:
    const std::string folder_;
    const testing::JackServerOptions options_;
};

}  // namespace tamrisk::e2e
