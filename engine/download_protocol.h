// The dialogue with the device: product information, circuit type check,
// initialize, then the blocks, each acknowledged; retries and endings.
#pragma once

#include <cstdint>
#include <string>

#include "engine/download_ending.h"
#include "engine/download_host.h"
#include "engine/firmware_image.h"
#include "engine/sysex_frame.h"

namespace tamrisk {

enum DownloadState : std::uint8_t { dsIdle = 0, dsProductInfo = 1, dsInitialize = 2, dsBlocks = 3 };

inline constexpr int kTimeoutResends = 5;  // the sixth silent tick prompts

// What one download met on its way, counted for a script's summary.
struct DownloadCounts {
    std::uint32_t framesSent = 0;      // frames the host took to send, those sent again too
    std::uint32_t resends = 0;         // sent again: after a silent tick or a damaged reply
    std::uint32_t repliesIgnored = 0;  // not the device's frames, or too short to be one
    std::uint32_t checksumErrors = 0;  // the device's frames with a wrong checksum
};

class DownloadProtocol {
public:
    explicit DownloadProtocol(DownloadHost& host) : host_(host) {}

    // Sets up a download and runs it to its end inside host.ShowModal();
    // returns how it ended. Throws SetupFailure (the file, or a port) with
    // every port closed again; HowItEnded() is then SetupFailed.
    Ending StartDownload(std::int32_t inPort, std::int32_t outPort, const std::string& fileName);

    // Asks the device for its product information and nothing else: ends with
    // its reply (Answered; Mismatch when a file is given and the device
    // reports another circuit type than the download would accept) or, after
    // the usual resends, without a prompt (TimedOut). An empty `fileName`
    // probes without a file. Throws SetupFailure as StartDownload does.
    Ending StartProbe(std::int32_t inPort, std::int32_t outPort, const std::string& fileName);
    // The three circuit-type bytes of the last product information reply
    // (positions 5, 6, 7): a probe's once it ended Answered or Mismatch, a
    // download's once it went on or ended Mismatch.
    const std::uint8_t* ProbedCircuitTypes() const { return probed_; }

    // One returned input buffer with at least one byte.
    void ProcessReply(const std::uint8_t* bytes, std::uint32_t count);
    // A tick of the retry timer.
    void TimerTimer();

    // Ends the download from outside the protocol (Cancel, a buffer that
    // cannot be queued again): nothing more is sent. The first end decided is
    // how the download ended.
    void EndDownload(Ending why = Ending::Cancelled);
    // The closing step; the host's modal loop calls it when the showing ends.
    void RunClosingStep();

    // True from the start of a download until its closing step.
    bool Open() const { return open_; }
    // True once an end has been decided (nothing is sent any more).
    bool EndDecided() const { return ending_; }
    // The end decided for the current or last download; None until then.
    Ending HowItEnded() const { return howItEnded_; }

    DownloadState State() const { return State_; }
    std::int32_t CurrentBlock() const { return CurrentBlock_; }
    std::int32_t TimeoutCount() const { return TimeoutCount_; }
    std::int32_t BlockCount() const { return BlockCount_; }
    const FirmwareImage& Image() const { return image_; }
    // The last frame built, as handed to the host.
    const FrameBuffer& OutBuffer() const { return OutBuffer_; }
    // The current or last download's, from its start.
    const DownloadCounts& Counts() const { return counts_; }

private:
    Ending Start(std::int32_t inPort, std::int32_t outPort, const std::string& fileName);
    // The download's judgement of a product information reply.
    bool CircuitTypeMatches(const std::uint8_t* reply) const;
    bool RequestProductInfo();
    bool SendInitialize();
    bool SendBlock();
    bool SendSysEx(std::uint8_t command, std::int32_t value, const std::uint8_t* data, int count);
    void ResendCurrent();
    void RestartTimeout();
    void HandleProductInfoReply(const std::uint8_t* bytes);
    void HandleInitializeReply(const std::uint8_t* bytes);
    void HandleBlockReply(const std::uint8_t* bytes);
    // A reply was accepted: an open time-out prompt no longer asks anything.
    void MovedOn();
    // Sends block CurrentBlock, or finishes when every block is acknowledged.
    void SendBlockOrFinish();
    // Decides the end first, so that nothing is sent while the message is
    // open, and asks the showing to end once the user has closed it.
    void FinishWithMessage(Ending ending, const std::string& text);
    void Record(Ending ending);
    // A download is running and no end has been decided.
    bool Active() const { return open_ && !ending_; }

    DownloadHost& host_;
    FirmwareImage image_;
    FrameBuffer OutBuffer_{};
    std::uint8_t blockData_[kBlockDataSize] = {};
    DownloadState State_ = dsIdle;
    std::int32_t BlockCount_ = 0;
    std::int32_t CurrentBlock_ = 0;
    std::int32_t TimeoutCount_ = 0;
    bool open_ = false;
    bool ending_ = false;
    bool probe_ = false;
    int promptsOpen_ = 0;
    unsigned movedOn_ = 0;  // replies accepted so far
    std::uint8_t probed_[3] = {};
    Ending howItEnded_ = Ending::None;
    DownloadCounts counts_;
};

}  // namespace tamrisk
