// Every JACK session of the process, and what libjack 1.9.21 does to them:
// once a client of a process has lost its server, the next
// jack_client_open there closes and deletes every client the process still
// has ("Jack server was closed but clients are still allocated,
// cleanup..."). A session that outlives such an open (an open port keeps
// it) must not close its client: that would free it twice, or close
// whatever client libjack has placed at the same address.
#pragma once

#include <functional>
#include <mutex>

namespace tamrisk::mm {

class JackClient;

namespace jack_sessions {

// Held around every jack_client_open and jack_client_close.
std::unique_lock<std::mutex> Lock();

// With the lock held.
void Add(JackClient* session);
void Remove(JackClient* session);
// Runs `open`, a jack_client_open; when a session had lost its server
// before it, every session is told that libjack has freed its client.
void OpenAmong(const std::function<void()>& open);

// A session that libjack may still call (its client could not be closed):
// kept for the rest of the process, never freed.
void KeepAlive(JackClient* session);

}  // namespace jack_sessions
}  // namespace tamrisk::mm
