/*
 * Connects the layer's backend interface to the ALSA sequencer: it turns port ids into addresses
 * and passes the work to the listing, input, output and announcement code. The calls that reach
 * the sequencer go through Sequencer(), which opens a single client on demand and shares it.
 * Without a client, listings come back empty and opens report that the service is not enabled.
 */
#include "midi/mm/backends/alsa/alsa_backend.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "midi/mm/backends/alsa/alsa_announcements.h"
#include "midi/mm/backends/alsa/alsa_client.h"
#include "midi/mm/backends/alsa/alsa_input.h"
#include "midi/mm/backends/alsa/alsa_output.h"
#include "midi/mm/backends/alsa/alsa_port_class.h"
#include "midi/mm/backends/alsa/alsa_port_list.h"
#include "midi/mm/client_name.h"

namespace tamrisk::mm {
namespace {

class AlsaBackend final : public Backend {
public:
    const char* Name() const override { return "ALSA"; }

    std::vector<PortInfo> ListInputs() override { return List(&IsAlsaInputPort); }
    std::vector<PortInfo> ListOutputs() override { return List(&IsAlsaOutputPort); }

    MMRESULT OpenInput(const PortInfo& port, InputListener& listener,
                       std::unique_ptr<InputConnection>& connection) override {
        snd_seq_addr_t source{};
        // A bad id is refused before the sequencer is touched, so the error names the device and
        // not the service.
        if (!ParseAlsaAddress(port.id, source)) return MMSYSERR_BADDEVICEID;
        std::shared_ptr<AlsaClient> sequencer = Sequencer();
        if (sequencer == nullptr) return MMSYSERR_NOTENABLED;
        return AlsaInput::Open(std::move(sequencer), source, listener, connection);
    }

    MMRESULT OpenOutput(const PortInfo& port,
                        std::unique_ptr<OutputConnection>& connection) override {
        snd_seq_addr_t destination{};
        if (!ParseAlsaAddress(port.id, destination)) return MMSYSERR_BADDEVICEID;
        std::shared_ptr<AlsaClient> sequencer = Sequencer();
        if (sequencer == nullptr) return MMSYSERR_NOTENABLED;
        return AlsaOutput::Open(std::move(sequencer), destination, connection);
    }

    std::vector<std::string> WritersTo(const PortInfo& destination) override {
        snd_seq_addr_t address{};
        if (!ParseAlsaAddress(destination.id, address)) return {};
        std::shared_ptr<AlsaClient> sequencer = Sequencer();
        if (sequencer == nullptr) return {};
        return AlsaWritersTo(*sequencer, address);
    }

    ServiceState State() override {
        constexpr const char* kService = "ALSA sequencer";
        // Asking for the state may itself open the client, so "available" means that an open has
        // succeeded. The device file is examined just to explain a failure.
        if (Sequencer() != nullptr) return {kService, true, "available"};
        constexpr const char* kDevice = "/dev/snd/seq";
        if (access(kDevice, F_OK) != 0) return {kService, false, "not available (no /dev/snd/seq)"};
        // Existence was tested first, so what fails here is access: without the rights to the
        // file, errno is EACCES and the text ends in "Permission denied)". Reading and writing are
        // both tested because the client is opened in both directions.
        if (access(kDevice, R_OK | W_OK) != 0) {
            return {kService, false,
                    std::string("not available (/dev/snd/seq: ") + std::strerror(errno) + ")"};
        }
        return {kService, false, "not available (/dev/snd/seq cannot be opened)"};
    }

    void WatchPorts(std::function<void()> changed) override {
        std::unique_ptr<AlsaAnnouncements> old;
        {
            std::lock_guard lock(mutex_);
            // Moving the watch out leaves the member null, so the backend holds none while the old
            // one shuts down and if the new one cannot be opened.
            old = std::move(announcements_);
        }
        old.reset();  // not under mutex_: it waits for the service thread
        if (!changed) return;
        std::shared_ptr<AlsaClient> sequencer = Sequencer();
        if (sequencer == nullptr) return;
        auto watch = AlsaAnnouncements::Open(std::move(sequencer), std::move(changed));
        std::lock_guard lock(mutex_);
        announcements_ = std::move(watch);
    }

private:
    // Opened on first use; where there is no sequencer each listing tries
    // again (quietly), so a module loaded later is found.
    std::shared_ptr<AlsaClient> Sequencer() {
        // The lock covers both the test and the open, so concurrent first calls end up with the
        // same client.
        std::lock_guard lock(mutex_);
        if (sequencer_ == nullptr) sequencer_ = AlsaClient::Open(DefaultClientName().c_str());
        return sequencer_;
    }

    std::vector<PortInfo> List(bool (*offers)(unsigned int)) {
        std::shared_ptr<AlsaClient> sequencer = Sequencer();
        if (sequencer == nullptr) return {};
        return ListAlsaPorts(*sequencer, offers);
    }

    std::mutex mutex_;
    std::shared_ptr<AlsaClient> sequencer_;
    // Declared after sequencer_ and therefore destroyed before it; the watch also holds a
    // reference of its own, since its destructor still uses the handle.
    std::unique_ptr<AlsaAnnouncements> announcements_;
};

}  // namespace

std::shared_ptr<Backend> MakeAlsaBackend() {
    return std::make_shared<AlsaBackend>();
}

}  // namespace tamrisk::mm
