#include "midi/mm/backends/jack/jack_sessions.h"

#include <set>
#include <vector>

#include "midi/mm/backends/jack/jack_client.h"

namespace tamrisk::mm::jack_sessions {
namespace {

struct Sessions {
    std::mutex mutex;
    std::set<JackClient*> all;
    std::vector<JackClient*> kept;
};

// Never destroyed: sessions held by the static device table close after
// every function-local static has gone.
Sessions& TheSessions() {
    static Sessions* sessions = new Sessions;
    return *sessions;
}

}  // namespace

std::unique_lock<std::mutex> Lock() {
    return std::unique_lock(TheSessions().mutex);
}

void Add(JackClient* session) {
    TheSessions().all.insert(session);
}

void Remove(JackClient* session) {
    TheSessions().all.erase(session);
}

void OpenAmong(const std::function<void()>& open) {
    Sessions& sessions = TheSessions();
    bool anyDead = false;
    for (JackClient* s : sessions.all) anyDead = anyDead || s->Dead();
    open();
    // Whether or not it found a server, this open has run libjack's
    // clean-up of the clients left from a lost one, live ones included.
    if (anyDead) {
        for (JackClient* s : sessions.all) s->FreedByLibjack();
    }
}

void KeepAlive(JackClient* session) {
    auto lock = Lock();
    TheSessions().kept.push_back(session);
}

}  // namespace tamrisk::mm::jack_sessions
