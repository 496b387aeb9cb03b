#include "web/LaneCall.h"

#include <cstdio>
#include <exception>

TLaneCall::TLaneCall(TWork work, std::string peer) : Work_(std::move(work))
{
    Note_.Peer = std::move(peer);
}

std::function<void()> TLaneCall::Run()
{
    std::string answer;
    try {
        answer = Work_(Note_);
    } catch (const std::exception& e) {
        // A fault of the program: the browser gets an error rather than waiting out its limit.
        std::fprintf(stderr, "lockgate: a console operation failed: %s\n", e.what());
        Note_.Result = "500";
        answer.clear();
    }
    return [self = shared_from_this(), answer = std::move(answer)] {
        std::lock_guard lock(self->Mutex_);
        self->Ended_ = true;
        if (!answer.empty())
            self->Answer_ = answer;
        self->Done_.notify_all();
    };
}

void TLaneCall::Drop()
{
    std::lock_guard lock(Mutex_);
    Ended_ = true;
    Done_.notify_all();
}

std::optional<std::string> TLaneCall::Wait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(Mutex_);
    Done_.wait_for(lock, limit, [this] { return Ended_; });
    return Answer_;
}
