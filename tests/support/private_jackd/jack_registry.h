// libjack keeps one registry for the whole machine (/dev/shm/jack-shm-registry):
// eight server slots and the shared-memory segments of every server. A server
// that ends cleanly frees its own entries; a killed one leaves them, and only
// a server of the same name would take its slot back. These functions free
// the entries of one server of ours once its process is gone, under libjack's
// own lock, and never touch an entry whose process is still alive.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tamrisk::jackd {

struct RegistryRelease {
    int serverSlots = 0;
    int segments = 0;
};

// Frees the slot of the server `name` run by `pid` and the segments that
// `pid` allocated, if `pid` has ended. False (with the reason) when the
// registry is unreadable, of an unknown layout or its lock is not to be had.
bool ReleaseServerEntries(pid_t pid, const std::string& name, RegistryRelease* released,
                          std::string* error);

// Names of servers whose name starts with `prefix` and whose process has
// ended; their slots are freed.
std::vector<std::string> ReclaimEndedServers(const std::string& prefix, std::string* error);

// True when the process has ended (or is a zombie: it holds nothing any more).
bool ProcessEnded(pid_t pid);

}  // namespace tamrisk::jackd
