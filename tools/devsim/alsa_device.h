// The simulated device as an ALSA sequencer client with a writable port
// midi_in and a readable port midi_out, where the sequencer exists.
#pragma once

#include <alsa/asoundlib.h>

#include <string>

#include "tools/devsim/device_transport.h"
#include "tools/devsim/other_traffic.h"

namespace tamrisk::devsim {

class AlsaDevice : public DeviceTransport {
public:
    AlsaDevice() = default;
    ~AlsaDevice() override;
    AlsaDevice(const AlsaDevice&) = delete;
    AlsaDevice& operator=(const AlsaDevice&) = delete;

    // False with a readable reason in Error().
    bool Open(const std::string& clientName);
    // Other senders' messages, sent every kTrafficEveryUs beside the replies.
    void PutTraffic(const OtherTraffic& traffic) { traffic_ = traffic; }
    static constexpr Micros kTrafficEveryUs = 5000;
    const std::string& Error() const { return error_; }
    int ClientId() const;

    Micros Now() override;
    void Wait(Micros until, std::vector<ReceivedChunk>& chunks) override;
    bool Send(const std::uint8_t* bytes, std::size_t count) override;
    void Drain() override;
    bool Gone() override { return false; }
    // Subscriptions to both ports.
    std::optional<bool> HostConnected() override;

private:
    void SendTraffic();

    snd_seq_t* seq_ = nullptr;
    OtherTraffic traffic_{0, false};
    std::uint64_t trafficTurns_ = 0;
    Micros nextTraffic_ = 0;
    int inPort_ = -1;
    int outPort_ = -1;
    std::string error_;
};

}  // namespace tamrisk::devsim
