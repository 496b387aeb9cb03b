#include "net/Outbox.h"

#include <array>
#include <stdexcept>
#include <system_error>

#include "base/Log.h"
#include "net/PeerSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t TimerKey = 0;
constexpr size_t MaxEvents = 64;

} // namespace

TOutbox::TOutbox(std::shared_ptr<TLog> log, std::chrono::milliseconds bound) try
    : Log_(std::move(log)), Bound_(bound)
{
    Poller_.Add(Timer_, TimerKey);
    Thread_ = std::thread([this] { Run(); });
} catch (const std::system_error& e) {
    throw std::runtime_error(std::string("无法开始监听：") + e.what());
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
    std::string address = PeerAddress(peer->Handle());
    TParked parked{std::move(peer), Clock::now() + Bound_, std::move(address)};
    std::string why = "监听已停止";
    {
        std::lock_guard lock(Mutex_);
        if (!Stopping_) {
            const uint64_t key = NextKey_++;
            // Level-triggered: the thread hears again whenever the peer has made room.
            const int error = Poller_.Add(parked.Peer->Handle(), key, TPollFor::Writing);
            if (error == 0) {
                Parked_.emplace(key, std::move(parked));
                ArmTimer();
                return;
            }
            why = "无法等待对方接收: " + SocketErrorText(error);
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
    std::array<uint64_t, MaxEvents> keys;
    for (;;) {
        const size_t count = Poller_.Wait(keys, -1);
        std::vector<TParked> overdue;
        {
            std::lock_guard lock(Mutex_);
            if (Stopping_)
                return;
            for (size_t i = 0; i < count; ++i) {
                if (keys[i] == TimerKey)
                    Timer_.Clear();
                else
                    SendMore(keys[i]);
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
    Timer_.Arm(when - Clock::now());
}

void TOutbox::Drop(TParked& parked, const std::string& why) const
{
    const size_t lost = parked.Peer->KeptBytes();
    parked.Peer->Reset();
    if (Log_)
        Log_->WriteLine("应答未送完, 已断开连接: " + parked.Address + " (" + why + ", " + std::to_string(lost)
                        + " 字节未送出)");
}
