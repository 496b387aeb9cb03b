#include "net/RefusalLog.h"

#include <string>

#include "base/Log.h"

namespace {

constexpr std::chrono::minutes Quiet{1};

} // namespace

const TRefusalLog::TWording TRefusalLog::Refused{"拒绝连接", "拒绝"};

TRefusalLog::TRefusalLog(std::shared_ptr<TLog> log, TClock clock, size_t capacity, TWording wording)
    : Log_(std::move(log)), Clock_(std::move(clock)), Capacity_(capacity), Wording_(std::move(wording))
{
}

void TRefusalLog::Note(const TIpAddress& address)
{
    std::lock_guard lock(Mutex_);
    const auto now = Clock_();
    Forget(now);
    if (Named_.contains(address))
        return;
    if (Named_.size() < Capacity_) {
        Logged_.push_back({address, now});
        Named_.insert(address);
        Log_->WriteLine(Wording_.Line + ": " + address.ToString());
    } else if (!FullSince_ || now - *FullSince_ >= Quiet) {
        FullSince_ = now;
        Log_->WriteLine(Wording_.Line + ": 一分钟内" + Wording_.Deed + "的地址已超过 " + std::to_string(Capacity_)
                        + " 个，其余的暂不逐一记录");
    }
}

void TRefusalLog::Forget(std::chrono::steady_clock::time_point now)
{
    while (!Logged_.empty() && now - Logged_.front().At >= Quiet) {
        Named_.erase(Logged_.front().Address);
        Logged_.pop_front();
    }
}
