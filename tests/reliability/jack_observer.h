// A JACK client of the test's own that looks at the server: how many ports
// there are and what is connected to a port.
#pragma once

#include <jack/jack.h>

#include <string>

namespace tamrisk::reliability {

class JackObserver {
public:
    explicit JackObserver(const std::string& name) {
        jack_status_t status{};
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    }
    ~JackObserver() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    JackObserver(const JackObserver&) = delete;
    JackObserver& operator=(const JackObserver&) = delete;

    bool Ok() const { return client_ != nullptr; }

    int PortCount() const {
        if (client_ == nullptr) return -1;
        const char** ports = jack_get_ports(client_, nullptr, nullptr, 0);
        int count = 0;
        if (ports != nullptr) {
            while (ports[count] != nullptr) ++count;
            jack_free(ports);
        }
        return count;
    }

    // Connections of the named port; -1 when there is no such port (or server).
    int Connections(const std::string& portName) const {
        if (client_ == nullptr) return -1;
        jack_port_t* port = jack_port_by_name(client_, portName.c_str());
        return port == nullptr ? -1 : jack_port_connected(port);
    }

private:
    jack_client_t* client_ = nullptr;
};

}  // namespace tamrisk::reliability
