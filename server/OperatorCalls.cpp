#include "server/OperatorCalls.h"

#include <condition_variable>
#include <exception>
#include <memory>

#include "server/Listener.h"
#include "server/RequestLane.h"

namespace {

/// A call the operator waits for, carried on the lane.
class TWaitedCall : public TLaneJob {
public:
    explicit TWaitedCall(const std::function<void()>& work) : Work_(work) {}

    std::function<void()> Run() override
    {
        try {
            Work_();
        } catch (...) {
            Failure_ = std::current_exception(); // thrown again on the operator's thread
        }
        End(true);
        return [] {};
    }
    void Drop() override { End(false); }

    /// Whether the call ran on the lane; rethrows what it threw.
    bool Wait()
    {
        std::unique_lock lock(Mutex_);
        Ended_.wait(lock, [this] { return Done_; });
        if (Failure_)
            std::rethrow_exception(Failure_);
        return Ran_;
    }

private:
    void End(bool ran)
    {
        {
            std::lock_guard lock(Mutex_);
            Done_ = true;
            Ran_ = ran;
        }
        Ended_.notify_all();
    }

    const std::function<void()>& Work_;
    std::exception_ptr Failure_;
    std::mutex Mutex_;
    std::condition_variable Ended_;
    bool Done_ = false;
    bool Ran_ = false;
};

} // namespace

TOperatorCalls::TOperatorCalls(TListener* listener, std::mutex& requestLock)
    : Listener_(listener), RequestLock_(requestLock)
{
}

void TOperatorCalls::Run(const std::function<void()>& work)
{
    if (Listener_) {
        auto call = std::make_shared<TWaitedCall>(work);
        Listener_->Carry(call);
        if (call->Wait())
            return;
    }
    // Nothing listens (or it stopped before the call's turn came): no request to wait for.
    const std::lock_guard lock(RequestLock_);
    work();
}
