#include "net/BoundedIo.h"

#include "net/Poller.h"

namespace {

using Clock = std::chrono::steady_clock;

/// TimeLeft as the poller's timeout takes it.
int Left(Clock::time_point deadline)
{
    return static_cast<int>(TimeLeft(deadline).count());
}

} // namespace

std::chrono::milliseconds TimeLeft(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

TIoResult SendAll(TSocketHandle socket, std::string_view bytes, std::chrono::milliseconds bound, const TWakeEvent* stop)
{
    const Clock::time_point deadline = Clock::now() + bound;
    const size_t total = bytes.size();
    while (!bytes.empty()) {
        const TIoResult sent = SendSome(socket, bytes);
        if (sent.State == TIoResult::TState::Moved) {
            bytes.remove_prefix(sent.Bytes);
            continue;
        }
        if (sent.State != TIoResult::TState::NotNow)
            return sent;
        const int left = Left(deadline);
        const TWaitEnd end = left > 0 ? WaitFor(socket, TPollFor::Writing, left, stop) : TWaitEnd::Late;
        if (end != TWaitEnd::Ready)
            return {end == TWaitEnd::Late ? TIoResult::TState::Late : TIoResult::TState::Stopped};
    }
    return {TIoResult::TState::Moved, total};
}

TIoResult ReceiveWithin(TSocketHandle socket, std::span<char> into, std::chrono::milliseconds bound,
                        const TWakeEvent* stop)
{
    const Clock::time_point deadline = Clock::now() + bound;
    for (;;) {
        const int left = Left(deadline);
        const TWaitEnd end = left > 0 ? WaitFor(socket, TPollFor::Reading, left, stop) : TWaitEnd::Late;
        if (end != TWaitEnd::Ready)
            return {end == TWaitEnd::Late ? TIoResult::TState::Late : TIoResult::TState::Stopped};
        const TIoResult received = ReceiveSome(socket, into);
        if (received.State != TIoResult::TState::NotNow)
            return received;
    }
}

std::string NoAnswerWithin(std::chrono::milliseconds bound)
{
    const auto count = bound.count();
    const std::string seconds = std::to_string(count / 1000)
                                + (count % 1000 == 0 ? "" : "." + std::to_string(count % 1000 + 1000).substr(1));
    return seconds + " 秒内没有应答";
}
