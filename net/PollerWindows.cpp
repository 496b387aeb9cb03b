// The poller on Windows: WSAPoll over the registrations the poller keeps itself. Each waiting
// thread has a wake socket of its own in its wait, so that a registration added or changed, or a
// timer armed, while threads wait reaches every one of them; timers are due times the wait is
// worked out from. WSAPoll reports a failed non-blocking connect since Windows 10 version 2004
// (earlier ones never did), and refuses POLLPRI, which is never asked.
#include "net/Poller.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>
#include <winsock2.h>

#include "net/PollTimer.h"
#include "net/PollTimerDue.h"
#include "net/WakeEvent.h"
#include "net/Winsock.h"

namespace {

using Clock = std::chrono::steady_clock;

/// A wait without a wake socket of its own (none could be made) looks at the registrations again
/// this often.
constexpr int UnwokenWaitMs = 50;

/// What WSAPoll is asked for a registration; 0: left out of the wait.
short PollEvents(TPollFor what, bool armed)
{
    switch (what) {
    case TPollFor::Nothing:
        return 0;
    case TPollFor::Reading:
        return POLLRDNORM;
    case TPollFor::ReadingOnce:
        return armed ? POLLRDNORM : 0;
    case TPollFor::Writing:
        return POLLWRNORM;
    }
    return 0;
}

/// The milliseconds until `when`, rounded up so that a wait never ends before it; 0 once it has come.
int MsUntil(Clock::time_point when)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

struct TRegistration {
    uint64_t Key = 0;
    TPollFor What = TPollFor::Nothing;
    /// For ReadingOnce: not yet reported since it was last armed.
    bool Armed = true;
    /// Tells a registration from a later one of the same handle.
    uint64_t Id = 0;
};

} // namespace

/// The registrations, shared with the timers that wake the poller's waits and with the sockets
/// that end theirs as they close.
class TPollerRegistry final : public TPollWaiters, public Winsock::TSocketWatcher {
public:
    void Changed() override
    {
        std::lock_guard lock(Mutex);
        WakeWaiting();
    }
    void Closing(TSocketHandle socket) override
    {
        std::lock_guard lock(Mutex);
        Sockets.erase(socket);
    }
    /// Under Mutex.
    void WakeWaiting()
    {
        for (TWakeEvent* waiting : Waiting)
            waiting->Set();
        Waiting.clear();
    }

    std::mutex Mutex;
    /// By handle. A socket closed other than through TSocket keeps its registration until a wait
    /// finds the handle invalid or the handle, given out again, is registered anew.
    std::unordered_map<TSocketHandle, TRegistration> Sockets;
    std::vector<std::pair<std::shared_ptr<TTimerDue>, uint64_t>> Timers;
    /// The wake sockets of the threads in WSAPoll now.
    std::vector<TWakeEvent*> Waiting;
    /// Wake sockets no thread waits with now.
    std::vector<std::unique_ptr<TWakeEvent>> Spare;
    uint64_t LastId = 0;
    /// Where the next wait begins to look at what is ready, so that past a full `keys` every
    /// socket has its turn.
    size_t Rotation = 0;
};

struct TPoller::TState {
    const std::shared_ptr<TPollerRegistry> Registry = std::make_shared<TPollerRegistry>();
};

namespace {

/// A wait's own wake socket, taken from the spare ones and given back at the end.
class TWaiterWake {
public:
    explicit TWaiterWake(TPollerRegistry& registry) : Registry_(registry)
    {
        std::lock_guard lock(Registry_.Mutex);
        if (!Registry_.Spare.empty()) {
            Wake_ = std::move(Registry_.Spare.back());
            Registry_.Spare.pop_back();
        }
    }
    ~TWaiterWake()
    {
        if (!Wake_)
            return;
        std::lock_guard lock(Registry_.Mutex);
        Registry_.Spare.push_back(std::move(Wake_));
    }
    TWaiterWake(const TWaiterWake&) = delete;
    TWaiterWake& operator=(const TWaiterWake&) = delete;

    /// None when the system had no socket to spare.
    TWakeEvent* Get()
    {
        if (!Wake_) {
            try {
                Wake_ = std::make_unique<TWakeEvent>();
            } catch (const std::system_error&) {
                return nullptr;
            }
        }
        return Wake_.get();
    }

private:
    TPollerRegistry& Registry_;
    std::unique_ptr<TWakeEvent> Wake_;
};

/// Puts the keys of the registry's timers that are due in `keys` from `count` on, and forgets the
/// timers that are gone. Under the registry's lock; gives the new count.
size_t DueTimers(TPollerRegistry& registry, std::span<uint64_t> keys, size_t count)
{
    std::erase_if(registry.Timers, [](const auto& timer) { return timer.first.use_count() == 1; });
    const Clock::time_point now = Clock::now();
    for (const auto& [due, key] : registry.Timers) {
        const std::optional<Clock::time_point> when = due->When();
        if (count < keys.size() && when && *when <= now)
            keys[count++] = key;
    }
    return count;
}

/// Puts the keys of the sockets `polled` found ready in `keys` from `count` on: a ReadingOnce
/// registration for one wait only, and none that has changed to want nothing meanwhile. Under the
/// registry's lock; gives the new count.
size_t ReadySockets(TPollerRegistry& registry, std::span<const WSAPOLLFD> polled, std::span<const uint64_t> ids,
                    std::span<uint64_t> keys, size_t count)
{
    const size_t total = polled.size();
    for (size_t step = 0; step < total && count < keys.size(); ++step) {
        const size_t i = (registry.Rotation + step) % total;
        if (polled[i].revents == 0)
            continue;
        const auto found = registry.Sockets.find(polled[i].fd);
        if (found == registry.Sockets.end())
            continue;
        TRegistration& registration = found->second;
        if ((polled[i].revents & POLLNVAL) != 0) {
            if (registration.Id == ids[i])
                registry.Sockets.erase(found); // closed: its registration ends
            continue;
        }
        if (PollEvents(registration.What, registration.Armed) == 0)
            continue; // another wait has taken it, or it wants nothing now
        if (registration.What == TPollFor::ReadingOnce)
            registration.Armed = false;
        keys[count++] = registration.Key;
    }
    ++registry.Rotation;
    return count;
}

/// Ends the registrations of the sockets among `polled` that have been closed: some systems fail
/// the whole WSAPoll for one of them instead of reporting it POLLNVAL. Under the registry's lock;
/// whether any ended.
bool DropClosed(TPollerRegistry& registry, std::span<const WSAPOLLFD> polled, std::span<const uint64_t> ids)
{
    bool dropped = false;
    for (size_t i = 0; i < polled.size(); ++i) {
        int type = 0;
        int length = sizeof type;
        if (::getsockopt(polled[i].fd, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0
            || ::WSAGetLastError() != WSAENOTSOCK)
            continue;
        const auto found = registry.Sockets.find(polled[i].fd);
        if (found != registry.Sockets.end() && found->second.Id == ids[i]) {
            registry.Sockets.erase(found);
            dropped = true;
        }
    }
    return dropped;
}

} // namespace

TPoller::TPoller() : State_(std::make_unique<TState>())
{
    // The first wait's wake socket now, so that a poller that cannot have one is never made.
    State_->Registry->Spare.push_back(std::make_unique<TWakeEvent>());
}

TPoller::~TPoller() = default;

int TPoller::Add(TSocketHandle socket, uint64_t key, TPollFor what)
{
    if (socket == NoSocket)
        return WSAENOTSOCK;
    TPollerRegistry& registry = *State_->Registry;
    Winsock::Watch(socket, State_->Registry);
    std::lock_guard lock(registry.Mutex);
    // A handle registered before was closed since and given out again.
    registry.Sockets[socket] = {key, what, true, ++registry.LastId};
    registry.WakeWaiting();
    return 0;
}

int TPoller::Change(TSocketHandle socket, uint64_t key, TPollFor what)
{
    TPollerRegistry& registry = *State_->Registry;
    std::lock_guard lock(registry.Mutex);
    const auto found = registry.Sockets.find(socket);
    if (found == registry.Sockets.end())
        return WSAENOTSOCK;
    found->second.Key = key;
    found->second.What = what;
    found->second.Armed = true;
    registry.WakeWaiting();
    return 0;
}

void TPoller::Add(const TWakeEvent& event, uint64_t key)
{
    if (const int error = Add(event.Handle(), key, TPollFor::Reading))
        throw std::system_error(error, std::system_category(), "poller");
}

void TPoller::Add(const TPollTimer& timer, uint64_t key)
{
    const std::shared_ptr<TTimerDue>& due = timer.State_->Due;
    due->ReportedBy(State_->Registry);
    TPollerRegistry& registry = *State_->Registry;
    std::lock_guard lock(registry.Mutex);
    registry.Timers.emplace_back(due, key);
    registry.WakeWaiting();
}

size_t TPoller::Wait(std::span<uint64_t> keys, int timeoutMs)
{
    TPollerRegistry& registry = *State_->Registry;
    const std::optional<Clock::time_point> deadline =
        timeoutMs < 0 ? std::nullopt : std::optional(Clock::now() + std::chrono::milliseconds(timeoutMs));
    TWaiterWake waiterWake(registry);
    TWakeEvent* const wake = waiterWake.Get();
    std::vector<WSAPOLLFD> polled;
    std::vector<uint64_t> ids;
    for (;;) {
        polled.clear();
        ids.clear();
        std::optional<Clock::time_point> until = deadline;
        {
            std::lock_guard lock(registry.Mutex);
            for (const auto& [socket, registration] : registry.Sockets)
                if (const short events = PollEvents(registration.What, registration.Armed)) {
                    polled.push_back({socket, events, 0});
                    ids.push_back(registration.Id);
                }
            for (const auto& timer : registry.Timers)
                if (const std::optional<Clock::time_point> when = timer.first->When())
                    until = until ? std::min(*until, *when) : *when;
            if (wake) {
                registry.Waiting.push_back(wake);
                polled.push_back({wake->Handle(), POLLRDNORM, 0});
            }
        }
        int waitMs = until ? MsUntil(*until) : -1;
        if (!wake)
            waitMs = waitMs < 0 ? UnwokenWaitMs : std::min(waitMs, UnwokenWaitMs);
        const int ready = ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), waitMs);
        {
            std::lock_guard lock(registry.Mutex);
            if (wake) {
                std::erase(registry.Waiting, wake);
                wake->Clear();
                polled.pop_back();
            }
            if (ready < 0 && !DropClosed(registry, polled, ids))
                return 0; // as epoll's: the next wait tries again
            const size_t count = DueTimers(registry, keys, 0);
            if (const size_t all = ready < 0 ? count : ReadySockets(registry, polled, ids, keys, count))
                return all;
        }
        if (deadline && Clock::now() >= *deadline)
            return 0;
    }
}

TWaitEnd WaitFor(TSocketHandle socket, TPollFor what, int timeoutMs, const TWakeEvent* stop)
{
    WSAPOLLFD polled[] = {{socket, static_cast<short>(what == TPollFor::Writing ? POLLWRNORM : POLLRDNORM), 0},
                          {stop ? stop->Handle() : NoSocket, POLLRDNORM, 0}};
    const int ready = ::WSAPoll(polled, stop ? 2 : 1, timeoutMs);
    if (stop && polled[1].revents != 0)
        return TWaitEnd::Stopped;
    // A failed poll is left to the next call on the socket to tell.
    return ready == 0 ? TWaitEnd::Late : TWaitEnd::Ready;
}
