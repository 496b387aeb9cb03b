#include "server/OperatorCalls.h"

#include <memory>
#include <string>

#include "cards/CardOperations.h"
#include "server/LaneJob.h"
#include "server/Listener.h"

TOperatorCalls::TOperatorCalls(TListener* listener, std::mutex& requestLock)
    : Listener_(listener), RequestLock_(requestLock)
{
}

void TOperatorCalls::Run(const std::function<void()>& work)
{
    Carry([&work](TRequestNote&) { work(); });
}

void TOperatorCalls::RunCard(const std::string& type, const std::string& room, const std::function<bool()>& work)
{
    Carry([&](TRequestNote& note) {
        note.Type = type;
        note.Room = room;
        note.Result = CardResultCode(work());
    });
}

void TOperatorCalls::Carry(const std::function<void(TRequestNote& note)>& work)
{
    if (Listener_) {
        auto job = std::make_shared<TLaneJob>([&work](TRequestNote& note) {
            note.Source = TRequestSource::Window;
            work(note);
            return std::string();
        });
        Listener_->Carry(job);
        // No limit: the operator waits for the device as for any modal dialog. A stop drops the
        // job and so wakes this wait.
        job->Wait();
        if (!job->Dropped())
            return;
    }
    // Nothing listens (or it stopped before the call's turn came): no request to wait for.
    const std::lock_guard lock(RequestLock_);
    TRequestNote unjournalled;
    work(unjournalled);
}
