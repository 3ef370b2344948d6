// One download of a test that runs the shipped programs: the simulated
// device and the flasher as child processes, and what each left behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/user_texts.h"

namespace tamrisk::e2e {
class Child;
}

namespace tamrisk::testing {

struct Download {
    Download(std::string name, std::vector<std::uint8_t> file,
             std::vector<std::string> deviceOptions, std::vector<std::string> cliOptions)
        : name(std::move(name)),
          file(std::move(file)),
          deviceOptions(std::move(deviceOptions)),
          cliOptions(std::move(cliOptions)) {}

    std::string name;  // the device's client name, unique among the test's
    std::vector<std::uint8_t> file;
    std::vector<std::string> deviceOptions;
    std::vector<std::string> cliOptions;

    std::shared_ptr<e2e::Child> device, cli;
    int cliExit = -3, deviceExit = -3;
    double cliSeconds = 0;
    std::string cliOut, cliErr, deviceOut;
    std::vector<std::string> frames;  // as the device wrote them, one a line
    std::vector<std::uint8_t> image;  // what the device holds at the end

    bool Completed() const { return cliOut.find(texts::kDownloadComplete) != std::string::npos; }
    std::vector<std::string> FramesWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& f : frames) {
            if (f.rfind(prefix, 0) == 0) found.push_back(f);
        }
        return found;
    }
};

}  // namespace tamrisk::testing
