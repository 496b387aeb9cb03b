// Connecting within a bound: the name's lookup on a thread of its own, which the caller stops
// waiting for when the bound ends or a stop comes; then every address, one after the other.
#include "net/TcpConnect.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/BoundedIo.h"
#include "net/Poller.h"
#include "net/WakeEvent.h"

namespace {

using Clock = std::chrono::steady_clock;

/// How long an address may go unanswered before the next one is tried beside it.
constexpr std::chrono::milliseconds NextAddressAfter{250};
/// Lookups left running after their callers gave up: past this many, a resolver that hangs would
/// only pile up threads, and a lookup fails at once.
constexpr int MaxLingeringLookups = 8;
std::atomic<int> LookupsRunning{0};

constexpr uint64_t StopKey = 0;
constexpr uint64_t DoneKey = 1;

/// What a lookup's thread hands back, kept alive by it and by its caller, whichever ends last.
struct TLookup {
    TWakeEvent Done;
    std::mutex Mutex;
    std::vector<TIpAddress> Addresses;
    std::string Why;
};

std::string LookupLate(std::chrono::milliseconds bound)
{
    const std::string late = NoAnswerWithin(bound);
    return "找不到地址：" + late.substr(0, late.find(' ')) + " 秒内没有查到";
}

/// Runs `lookup` on a thread of its own, and waits for it up to `bound` or until `stop` (if any).
/// Throws std::system_error when the system has no descriptor or thread to spare.
std::vector<TIpAddress> LookUpOnAThread(const std::string& host, std::chrono::milliseconds bound, std::string& why,
                                        const TWakeEvent* stop, const TNameLookup& lookup)
{
    auto state = std::make_shared<TLookup>();
    TPoller poller;
    poller.Add(state->Done, DoneKey);
    if (stop)
        poller.Add(*stop, StopKey);
    if (LookupsRunning.fetch_add(1) >= MaxLingeringLookups) {
        --LookupsRunning;
        why = "找不到地址：之前的名称查找仍未结束";
        return {};
    }
    try {
        std::thread([state, host, lookup] {
            std::string failure;
            std::vector<TIpAddress> found = lookup(host, failure);
            {
                std::lock_guard lock(state->Mutex);
                state->Addresses = std::move(found);
                state->Why = std::move(failure);
            }
            state->Done.Set();
            --LookupsRunning;
        }).detach();
    } catch (const std::system_error&) {
        --LookupsRunning;
        throw;
    }

    std::array<uint64_t, 2> keys;
    const size_t count = poller.Wait(keys, static_cast<int>(std::max(bound, std::chrono::milliseconds(0)).count()));
    for (size_t i = 0; i < count; ++i)
        if (keys[i] == StopKey)
            return {};
    if (count == 0) {
        why = LookupLate(bound);
        return {};
    }
    std::lock_guard lock(state->Mutex);
    why = state->Why;
    return state->Addresses;
}

/// Connects to the first of `addresses` that answers on `port`, by `deadline` (`bound` after the
/// start), or until `stop`. Throws std::system_error when the system has no descriptor to spare.
TSocket ConnectToAny(const std::vector<TIpAddress>& addresses, uint16_t port, Clock::time_point deadline,
                     std::chrono::milliseconds bound, std::string& why, const TWakeEvent* stop)
{
    // Attempt i is registered under key i + 1.
    TPoller poller;
    if (stop)
        poller.Add(*stop, StopKey);
    std::vector<TSocket> attempts;
    size_t open = 0;
    std::string failed;
    // Starts the next address that can be started; false when none is left.
    const auto startNext = [&] {
        while (attempts.size() < addresses.size()) {
            TSocket socket = StartConnect(addresses[attempts.size()], port, failed);
            if (socket.Valid()) {
                if (const int error = poller.Add(socket.Handle(), attempts.size() + 1, TPollFor::Writing)) {
                    failed = "无法连接：" + SocketErrorText(error);
                    socket.Close();
                }
            }
            attempts.push_back(std::move(socket));
            if (attempts.back().Valid()) {
                ++open;
                return true;
            }
        }
        return false;
    };
    startNext();
    Clock::time_point nextAt = Clock::now() + NextAddressAfter;
    std::vector<uint64_t> keys(addresses.size() + 1);
    for (;;) {
        if (open == 0 && !startNext()) {
            why = failed;
            return TSocket();
        }
        const std::chrono::milliseconds left = TimeLeft(deadline);
        if (left.count() <= 0) {
            why = NoAnswerWithin(bound);
            return TSocket();
        }
        const bool more = attempts.size() < addresses.size();
        const std::chrono::milliseconds wait =
            more ? std::clamp(TimeLeft(nextAt), std::chrono::milliseconds(0), left) : left;
        const size_t count = poller.Wait(keys, static_cast<int>(wait.count()));
        for (size_t i = 0; i < count; ++i)
            if (keys[i] == StopKey) {
                why.clear();
                return TSocket();
            }
        bool anyFailed = false;
        for (size_t i = 0; i < count; ++i) {
            TSocket& socket = attempts[keys[i] - 1];
            if (!socket.Valid())
                continue;
            if (const int error = ConnectError(socket.Handle()); error != 0) {
                failed = "无法连接：" + SocketErrorText(error);
                socket.Close();
                --open;
                anyFailed = true;
                continue;
            }
            why.clear();
            return std::move(socket);
        }
        if (more && (anyFailed || TimeLeft(nextAt).count() <= 0)) {
            startNext();
            nextAt = Clock::now() + NextAddressAfter;
        }
    }
}

} // namespace

std::vector<TIpAddress> LookUpWithin(const std::string& host, std::chrono::milliseconds bound, std::string& why,
                                     const TWakeEvent* stop, const TNameLookup& lookup)
{
    why.clear();
    if (const std::optional<TIpAddress> address = TIpAddress::Parse(host))
        return {*address};
    try {
        return LookUpOnAThread(host, bound, why, stop, lookup);
    } catch (const std::system_error& e) {
        // Out of descriptors or threads: this attempt fails, and the next one may do better.
        why = std::string("找不到地址：") + e.what();
        return {};
    }
}

TSocket ConnectWithin(const std::string& host, uint16_t port, std::chrono::milliseconds bound, std::string& why,
                      const TWakeEvent* stop, const TNameLookup& lookup)
{
    const Clock::time_point deadline = Clock::now() + bound;
    const std::vector<TIpAddress> addresses = LookUpWithin(host, bound, why, stop, lookup);
    if (addresses.empty())
        return TSocket();
    try {
        return ConnectToAny(addresses, port, deadline, bound, why, stop);
    } catch (const std::system_error& e) {
        why = std::string("无法连接：") + e.what();
        return TSocket();
    }
}
