#include "server/OperatorCalls.h"

#include <memory>
#include <string>

#include "cards/CardOperations.h"
#include "server/LaneJob.h"
#include "server/Listener.h"

TOperatorCalls::TOperatorCalls(TListener* listener, std::mutex& requestLock, TOperatorWait wait)
    : Listener_(listener), RequestLock_(requestLock), Wait_(std::move(wait))
{
}

bool TOperatorCalls::Run(std::function<void()> work, std::stop_token closed)
{
    return Carry([work = std::move(work)](TRequestNote&) { work(); }, std::move(closed));
}

bool TOperatorCalls::RunCard(std::string type, std::string room, std::function<bool()> work, std::stop_token closed)
{
    return Carry(
        [type = std::move(type), room = std::move(room), work = std::move(work)](TRequestNote& note) {
            note.Type = type;
            note.Room = room;
            note.Result = CardResultCode(work());
        },
        std::move(closed));
}

bool TOperatorCalls::Carry(std::function<void(TRequestNote& note)> work, std::stop_token closed)
{
    if (Stopping_.stop_requested() || closed.stop_requested())
        return false;
    if (Listener_) {
        auto job = std::make_shared<TLaneJob>([work](TRequestNote& note) {
            note.Source = TRequestSource::Window;
            work(note);
            return std::string();
        });
        std::stop_source givenUp;
        const auto giveUp = [&givenUp] { givenUp.request_stop(); };
        const std::stop_callback onStop(Stopping_.get_token(), giveUp);
        const std::stop_callback onClose(closed, giveUp);
        Listener_->Carry(job);
        job->Wait(givenUp.get_token(), Wait_.Limit, Wait_.Meanwhile);
        if (givenUp.stop_requested())
            return false;
        if (job->Abandoned()) {
            if (Wait_.TellBusy)
                Wait_.TellBusy();
            return false;
        }
        if (!job->Dropped())
            return true;
    }
    // Nothing listens (or it stopped before the call's turn came): no request to wait for.
    const std::lock_guard lock(RequestLock_);
    TRequestNote unjournalled;
    work(unjournalled);
    return true;
}

void TOperatorCalls::Stop()
{
    Stopping_.request_stop();
}
