// The wake-up event on Linux: an eventfd.
#include "net/WakeEvent.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>

#include "base/Descriptor.h"

struct TWakeEvent::TState {
    TDescriptor Event{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

TWakeEvent::TWakeEvent() : State_(std::make_unique<TState>())
{
    if (State_->Event.Fd() < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

TWakeEvent::~TWakeEvent() = default;

void TWakeEvent::Set()
{
    (void)!::eventfd_write(Handle(), 1);
}

void TWakeEvent::Clear()
{
    eventfd_t sets = 0;
    (void)!::eventfd_read(Handle(), &sets);
}

bool TWakeEvent::SetWithin(int timeoutMs) const
{
    pollfd event{Handle(), POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&event, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

TSocketHandle TWakeEvent::Handle() const
{
    return State_->Event.Fd();
}
