// The poller on Linux: epoll, and poll for a wait on one socket.
#include "net/Poller.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <system_error>

#include "base/Descriptor.h"
#include "net/PollTimer.h"
#include "net/WakeEvent.h"

namespace {

constexpr size_t MaxEvents = 64;

uint32_t EpollEvents(TPollFor what)
{
    switch (what) {
    case TPollFor::Nothing:
        return 0;
    case TPollFor::Reading:
        return EPOLLIN;
    case TPollFor::ReadingOnce:
        return EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    case TPollFor::Writing:
        return EPOLLOUT;
    }
    return 0;
}

/// poll, again after a signal.
int PollAll(pollfd* fds, nfds_t count, int timeoutMs)
{
    int ready = 0;
    do
        ready = ::poll(fds, count, timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready;
}

} // namespace

struct TPoller::TState {
    TDescriptor Epoll{::epoll_create1(EPOLL_CLOEXEC)};

    int Control(int operation, int fd, uint64_t key, uint32_t events) const
    {
        epoll_event event{};
        event.events = events;
        event.data.u64 = key;
        return ::epoll_ctl(Epoll.Fd(), operation, fd, &event) == 0 ? 0 : errno;
    }

    void Watch(int fd, uint64_t key) const
    {
        if (const int error = Control(EPOLL_CTL_ADD, fd, key, EPOLLIN))
            throw std::system_error(error, std::generic_category(), "epoll_ctl");
    }
};

TPoller::TPoller() : State_(std::make_unique<TState>())
{
    if (State_->Epoll.Fd() < 0)
        throw std::system_error(errno, std::generic_category(), "epoll_create1");
}

TPoller::~TPoller() = default;

int TPoller::Add(TSocketHandle socket, uint64_t key, TPollFor what)
{
    return State_->Control(EPOLL_CTL_ADD, socket, key, EpollEvents(what));
}

int TPoller::Change(TSocketHandle socket, uint64_t key, TPollFor what)
{
    return State_->Control(EPOLL_CTL_MOD, socket, key, EpollEvents(what));
}

void TPoller::Add(const TWakeEvent& event, uint64_t key)
{
    State_->Watch(event.Handle(), key);
}

void TPoller::Add(const TPollTimer& timer, uint64_t key)
{
    State_->Watch(timer.Fd(), key);
}

size_t TPoller::Wait(std::span<uint64_t> keys, int timeoutMs)
{
    std::array<epoll_event, MaxEvents> events;
    const int most = static_cast<int>(std::min(keys.size(), MaxEvents));
    int count = 0;
    do
        count = ::epoll_wait(State_->Epoll.Fd(), events.data(), most, timeoutMs);
    while (count < 0 && errno == EINTR);
    for (int i = 0; i < count; ++i)
        keys[static_cast<size_t>(i)] = events[static_cast<size_t>(i)].data.u64;
    return count > 0 ? static_cast<size_t>(count) : 0;
}

TWaitEnd WaitFor(TSocketHandle socket, TPollFor what, int timeoutMs, const TWakeEvent* stop)
{
    pollfd fds[] = {{socket, static_cast<short>(what == TPollFor::Writing ? POLLOUT : POLLIN), 0},
                    {stop ? stop->Handle() : -1, POLLIN, 0}};
    const int ready = PollAll(fds, 2, timeoutMs);
    if (fds[1].revents != 0)
        return TWaitEnd::Stopped;
    // A failed poll is left to the next call on the socket to tell.
    return ready == 0 ? TWaitEnd::Late : TWaitEnd::Ready;
}
