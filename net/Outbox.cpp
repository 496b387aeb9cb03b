#include "net/Outbox.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

#include "base/Log.h"
#include "net/IpAddress.h"
#include "net/PeerSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t TimerKey = 0;
constexpr int MaxEvents = 64;

int Checked(int result, const char* what)
{
    if (result < 0)
        throw std::system_error(errno, std::generic_category(), std::string("Could not start listening: ") + what);
    return result;
}

std::string PeerAddress(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return "?";
    const auto address = TIpAddress::FromSocketAddress(reinterpret_cast<const sockaddr&>(peer));
    return address ? address->ToString() : "?";
}

} // namespace

TOutbox::TOutbox(std::shared_ptr<TLog> log, std::chrono::milliseconds bound)
    : Log_(std::move(log)), Bound_(bound), Epoll_(Checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1")),
      Timer_(Checked(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK), "timerfd_create"))
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = TimerKey;
    Checked(::epoll_ctl(Epoll_.Fd(), EPOLL_CTL_ADD, Timer_.Fd(), &event), "epoll_ctl");
    Thread_ = std::thread([this] { Run(); });
}

TOutbox::~TOutbox()
{
    Stop();
}

void TOutbox::Close(std::shared_ptr<TPeerSocket> peer)
{
    if (peer->KeptBytes() == 0) {
        peer->CloseGracefully();
        return;
    }
    std::string address = PeerAddress(peer->Fd());
    TParked parked{std::move(peer), Clock::now() + Bound_, std::move(address)};
    std::string why = "监听已停止";
    {
        std::lock_guard lock(Mutex_);
        if (!Stopping_) {
            const uint64_t key = NextKey_++;
            epoll_event event{};
            event.events = EPOLLOUT;
            event.data.u64 = key;
            // Level-triggered: the thread hears again whenever the peer has made room.
            if (::epoll_ctl(Epoll_.Fd(), EPOLL_CTL_ADD, parked.Peer->Fd(), &event) == 0) {
                Parked_.emplace(key, std::move(parked));
                ArmTimer();
                return;
            }
            why = "无法等待对方接收: " + std::system_category().message(errno);
        }
    }
    Drop(parked, why);
}

void TOutbox::Stop()
{
    std::map<uint64_t, TParked> parked;
    {
        std::lock_guard lock(Mutex_);
        if (Stopping_)
            return;
        Stopping_ = true;
        parked.swap(Parked_);
        ArmTimer();
    }
    Thread_.join();
    for (auto& [key, answer] : parked)
        Drop(answer, "监听已停止");
}

void TOutbox::Run()
{
    std::array<epoll_event, MaxEvents> events;
    for (;;) {
        const int count = ::epoll_wait(Epoll_.Fd(), events.data(), MaxEvents, -1);
        std::vector<TParked> overdue;
        {
            std::lock_guard lock(Mutex_);
            if (Stopping_)
                return;
            for (int i = 0; i < count; ++i) {
                if (events[i].data.u64 == TimerKey) {
                    uint64_t expirations = 0;
                    (void)!::read(Timer_.Fd(), &expirations, sizeof expirations);
                } else {
                    SendMore(events[i].data.u64);
                }
            }
            overdue = TakeOverdue();
            ArmTimer();
        }
        const std::string why = "对方 " + std::to_string(Bound_.count() / 1000) + " 秒内未接收";
        for (TParked& parked : overdue)
            Drop(parked, why);
    }
}

void TOutbox::SendMore(uint64_t key)
{
    const auto parked = Parked_.find(key);
    if (parked == Parked_.end())
        return;
    TPeerSocket& peer = *parked->second.Peer;
    try {
        if (!peer.SendKept())
            return;
    } catch (const std::system_error&) {
        // The peer has gone: nothing is left to finish.
    }
    peer.CloseGracefully(); // which also ends its registration
    Parked_.erase(parked);
}

std::vector<TOutbox::TParked> TOutbox::TakeOverdue()
{
    std::vector<TParked> overdue;
    const auto now = Clock::now();
    while (!Parked_.empty() && Parked_.begin()->second.Deadline <= now) {
        overdue.push_back(std::move(Parked_.begin()->second));
        Parked_.erase(Parked_.begin());
    }
    return overdue;
}

void TOutbox::ArmTimer()
{
    Clock::time_point when;
    if (Stopping_)
        when = Clock::now();
    else if (!Parked_.empty())
        when = Parked_.begin()->second.Deadline;
    else
        return; // a timer left armed finds nothing due
    if (when == ArmedFor_)
        return;
    ArmedFor_ = when;
    // At least a nanosecond: all zero would disarm it.
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(when - Clock::now()).count();
    const long long nanoseconds = std::max<long long>(wait, 1);
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    due.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    ::timerfd_settime(Timer_.Fd(), 0, &due, nullptr);
}

void TOutbox::Drop(TParked& parked, const std::string& why) const
{
    const size_t lost = parked.Peer->KeptBytes();
    parked.Peer->Reset();
    if (Log_)
        Log_->WriteLine("应答未送完, 已断开连接: " + parked.Address + " (" + why + ", " + std::to_string(lost)
                        + " 字节未送出)");
}
