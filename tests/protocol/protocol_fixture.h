// The protocol wired to a fake host, with firmware files at hand.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/download_protocol.h"
#include "engine/user_texts.h"
#include "tests/protocol/fake_host.h"
#include "tests/protocol/firmware_files.h"
#include "tests/support/firmware_builder.h"
#include "trace/debug_trace.h"

namespace tamrisk::testing {

inline const std::string kRequestingText = texts::kRequestingProductInfo;
inline const std::string kInitializingText = texts::kInitializingDownload;
inline const std::string kCompleteText = texts::kDownloadComplete;
inline const std::string kMismatchText = texts::kCircuitMismatch;
inline const std::string kSendFailedText = texts::kUnableToSendMessage;

// The literal product information request.
inline const Bytes kRequestFrame = {0xF0, 0x00, 0x2E, 0x51, 0x50, 0x00, 0x00, 0x00, 0x4F, 0xF7};

inline constexpr std::uint8_t kInit = 0x20;     // circuit type at position 5
inline constexpr std::uint8_t kCircuit = 0x11;  // what the files name

inline std::string BlockText(int k, int n) {
    return "Downloading Block " + std::to_string(k) + " of " + std::to_string(n);
}

class ProtocolTest : public ::testing::Test {
protected:
    ProtocolTest() {
        host_.protocol = &protocol_;
        host_.device.circuitTypes[0] = kCircuit;  // position 5, chosen by kInit
        host_.device.circuitTypes[1] = 0x7E;
        host_.device.circuitTypes[2] = 0x7D;
    }

    // A file with `blocks` blocks whose last block is short.
    std::string FileWithBlocks(int blocks, const std::string& name = "firmware.vtf") {
        return files_.Write(name, 32 + static_cast<std::size_t>(blocks) * 64 - 24, kInit, kCircuit);
    }

    void SilentDevice() {
        host_.device.silent = [](const Bytes&, std::size_t) { return true; };
    }

    std::vector<std::int64_t> FrameTimes() const {
        std::vector<std::int64_t> times;
        for (const auto& f : host_.frames) times.push_back(f.at);
        return times;
    }

    std::vector<std::uint8_t> FrameCommands() const {
        std::vector<std::uint8_t> commands;
        for (const auto& f : host_.frames) commands.push_back(f.bytes.at(4));
        return commands;
    }

    // What holds after every end: closed once, nothing sent or timed after the
    // end was asked, nothing left running.
    void ExpectClosedCleanly() const {
        EXPECT_EQ(host_.closingSteps, 1);
        EXPECT_FALSE(host_.InputOpen());
        EXPECT_FALSE(host_.OutputOpen());
        EXPECT_FALSE(host_.timerRunning);
        EXPECT_FALSE(protocol_.Open());
        EXPECT_FALSE(host_.modalLeftWithoutEnd);
        EXPECT_EQ(host_.sentAfterEnd, 0);
        EXPECT_EQ(host_.timerOnAfterEnd, 0);
        EXPECT_EQ(host_.sentWhileClosed, 0);
        EXPECT_EQ(host_.timerOnWhileClosed, 0);
        EXPECT_FALSE(host_.nestedTooDeep);
    }

    // Lines the engine writes itself (the file load), kept off standard error.
    std::vector<std::string> engineTraces_;
    ScopedTraceSink engineSink_{
        [this](std::string_view line) { engineTraces_.emplace_back(line); }};
    FirmwareFolder files_;
    FakeHost host_;
    DownloadProtocol protocol_{host_};
};

}  // namespace tamrisk::testing
