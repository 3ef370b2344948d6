/*
 * Frees what ended JACK servers leave in libjack's shared registry: their server slots, their
 * segment entries and the shared memory those name. Both public functions open a LockedRegistry,
 * which maps the registry and holds libjack's semaphore until it goes out of scope, and change
 * entries only under that lock. An entry is touched only once ProcessEnded says its process is
 * gone. ReleaseServerEntries handles one known server, ReclaimEndedServers each ended one whose
 * name starts with a prefix.
 */
#include "tests/support/private_jackd/jack_registry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace tamrisk::jackd {
namespace {

// The registry's layout as libjack (jack2, POSIX shared memory) writes it;
// the header's own sizes are checked against these before anything is
// changed, so another layout is left alone.
constexpr std::uint32_t kMagic = 0x4a41434b;  // "JACK"
constexpr int kPosixShm = 1;
constexpr int kMaxServers = 8;
constexpr int kMaxSegments = 256;
constexpr key_t kLockKey = 0x282929;
constexpr const char* kRegistryName = "/jack-shm-registry";

struct ServerSlot {
    std::int32_t pid;
    char name[257];
};

// Mapped straight onto shared memory, so field order and widths must stay. Padding counts: 24
// bytes of fields and 8 slots of 264 give 2136.
struct Header {
    std::uint32_t magic;
    std::uint16_t protocol;
    std::int32_t type;
    std::int32_t size;
    std::int32_t headerSize;
    std::int32_t entrySize;
    ServerSlot servers[kMaxServers];
};

struct Segment {
    std::int16_t index;
    std::int32_t allocator;
    std::int32_t size;
    char id[255];
};

constexpr std::size_t kRegistrySize = sizeof(Header) + sizeof(Segment) * kMaxSegments;
static_assert(sizeof(Header) == 2136 && sizeof(Segment) == 268, "libjack's registry layout");

// The slot name libjack registers: per user, per server.
std::string SlotName(const std::string& server) {
    // For user 1000, server t1 gives jack-1000:t1: and an empty name gives jack-1000:: with both
    // colons.
    return "jack-" + std::to_string(geteuid()) + ":" + server + ":";
}

// Open may fail halfway; the destructor undoes just the steps that succeeded, giving the lock back
// before unmapping.
class LockedRegistry {
public:
    explicit LockedRegistry(std::string* error) : error_(error) {}
    ~LockedRegistry() {
        if (locked_) Semaphore(1);
        if (map_ != MAP_FAILED) munmap(map_, kRegistrySize);
    }

    // False with the reason in error; true with Header() null when there is
    // no registry (no server ever ran): nothing to free.
    bool Open() {
        int fd = shm_open(kRegistryName, O_RDWR, 0);
        // A missing registry returns true with header_ still null, so callers must test Registry()
        // before using Segments().
        if (fd < 0) return errno == ENOENT || Fail("cannot open the JACK registry");
        struct stat st {};
        // Checked before mapping, because touching pages past the end of a shorter object would
        // raise SIGBUS.
        if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != kRegistrySize) {
            close(fd);
            return Fail("the JACK registry has a layout this tool does not know");
        }
        map_ = mmap(nullptr, kRegistrySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // The mapping stays valid without the descriptor.
        close(fd);
        if (map_ == MAP_FAILED) return Fail("cannot map the JACK registry");
        semId_ = semget(kLockKey, 0, 0);
        if (semId_ < 0) return Fail("cannot find the JACK registry lock");
        if (!Semaphore(-1)) return Fail("cannot take the JACK registry lock");
        locked_ = true;
        auto* h = static_cast<Header*>(map_);
        // Read only once the lock is held. header_ is set after every field matches, so a registry
        // of another layout is never handed out.
        if (h->magic != kMagic || h->type != kPosixShm ||
            h->size != static_cast<int>(kRegistrySize) ||
            h->headerSize != static_cast<int>(sizeof(Header)) ||
            h->entrySize != static_cast<int>(sizeof(Segment))) {
            return Fail("the JACK registry has a layout this tool does not know");
        }
        header_ = h;
        return true;
    }

    Header* Registry() const { return header_; }
    Segment* Segments() const {
        return reinterpret_cast<Segment*>(static_cast<char*>(map_) + sizeof(Header));
    }

private:
    bool Fail(const char* what) {
        if (error_ != nullptr) *error_ = std::string(what) + ": " + std::strerror(errno);
        return false;
    }
    // Bounded: libjack holds the lock for a few memory writes only.
    bool Semaphore(int change) {
        // SEM_UNDO makes the kernel give the lock back if this process dies holding it. Only
        // taking it has the 5 second limit, which starts afresh after a signal interrupts the
        // wait.
        sembuf op{0, static_cast<short>(change), SEM_UNDO};
        timespec limit{5, 0};
        while (semtimedop(semId_, &op, 1, change < 0 ? &limit : nullptr) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }

    std::string* error_;
    void* map_ = MAP_FAILED;
    int semId_ = -1;
    bool locked_ = false;
    Header* header_ = nullptr;
};

// Segments whose allocator has ended: unlinked and their entries freed, as
// libjack does for them when a server starts.
int ReleaseSegmentsOf(Segment* segments, pid_t pid) {
    // pid must not be 0: free entries have allocator 0 and would all match. Both callers pass a
    // pid that ProcessEnded has accepted, which rules that out.
    int released = 0;
    for (int i = 0; i < kMaxSegments; ++i) {
        Segment& s = segments[i];
        if (s.allocator != pid) continue;
        // One byte longer than the field and zeroed, so the name is terminated even if it fills
        // all 255 bytes.
        char id[sizeof s.id + 1]{};
        std::memcpy(id, s.id, sizeof s.id);
        // POSIX shared memory names start with a slash; an empty or other id has its entry freed
        // but nothing unlinked.
        if (id[0] == '/') shm_unlink(id);
        s.size = 0;
        s.allocator = 0;
        std::memset(s.id, 0, sizeof s.id);
        ++released;
    }
    return released;
}

}  // namespace

bool ProcessEnded(pid_t pid) {
    // kill would take 0 or a negative pid as a process group, or as every process.
    if (pid <= 0) return false;
    // Only ESRCH means gone; EPERM means the process exists but belongs to someone else.
    if (kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // The process can vanish between kill and this read, which counts as ended.
    if (!std::getline(stat, line)) return true;
    // pid (comm) state ...: comm may hold anything, so look after the last ')'.
    const auto close = line.rfind(')');
    // A zombie counts as ended though kill still finds it. In "42 (a) b) Z 1" the last parenthesis
    // is the one before Z.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool ReleaseServerEntries(pid_t pid, const std::string& name, RegistryRelease* released,
                          std::string* error) {
    if (!ProcessEnded(pid)) {
        if (error != nullptr) *error = "the server's process is still running";
        return false;
    }
    LockedRegistry registry(error);
    if (!registry.Open()) return false;
    Header* h = registry.Registry();
    // Nothing to free is a success, and *released is left untouched.
    if (h == nullptr) return true;
    const std::string slot = SlotName(name);
    RegistryRelease count;
    for (auto& server : h->servers) {
        // Pid and name must both match, as a pid can be reused by a server of another name.
        if (server.pid == pid && std::strncmp(server.name, slot.c_str(), sizeof server.name) == 0) {
            std::memset(&server, 0, sizeof server);
            ++count.serverSlots;
        }
    }
    count.segments = ReleaseSegmentsOf(registry.Segments(), pid);
    if (released != nullptr) *released = count;
    return true;
}

std::vector<std::string> ReclaimEndedServers(const std::string& prefix, std::string* error) {
    std::vector<std::string> names;
    // The result is empty both on failure and when nothing was found; only error tells them apart.
    LockedRegistry registry(error);
    if (!registry.Open() || registry.Registry() == nullptr) return names;
    // "jack-UID:" + name + ":"
    const std::string user = SlotName("");
    // Drops the second colon of jack-1000:: so that the prefix follows the first. An empty prefix
    // matches each server of this user.
    const std::string start = user.substr(0, user.size() - 1) + prefix;
    for (auto& server : registry.Registry()->servers) {
        const std::string slot(server.name, strnlen(server.name, sizeof server.name));
        // The size test skips a slot with an empty name, which is exactly as long as user.
        if (server.pid == 0 || !slot.starts_with(start) || !slot.ends_with(':') ||
            slot.size() <= user.size() || !ProcessEnded(server.pid)) {
            continue;
        }
        // For jack-1000:t1: (13 characters, user has 11) this takes 2 characters from position 10,
        // t1.
        names.push_back(slot.substr(user.size() - 1, slot.size() - user.size()));
        // Must come before the memset, which wipes the pid it needs.
        ReleaseSegmentsOf(registry.Segments(), server.pid);
        std::memset(&server, 0, sizeof server);
    }
    return names;
}

}  // namespace tamrisk::jackd
