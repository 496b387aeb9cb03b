// How the listener keeps its promises:
// - No thread per connection: a connection whose request has not fully arrived is parked in one
//   epoll set (TPeerLoop), costing its socket and a small entry.
// - One request at a time, in arrival order: complete requests join one queue (TRequestLane) in
//   the order they completed, and are handled one by one under the request lock. Other callers'
//   jobs (Carry) join the same queue and wake the loop.
// - One thread does the work: it waits on the network, does what it reports, and handles the
//   requests it completed at once, so a request costs no hand-over between threads. Meanwhile
//   new peers wait in the backlog, which keeps their order. A second thread looks every 20 ms
//   whether a request has been handled that long, and serves the network until it ends, so
//   that a request stuck in the device keeps no peer from being taken (or refused).
// - Answers after durability: the gate runs each answer once what its request wrote is durable;
//   TOutbox finishes an answer the peer does not take at once.
// - Out of descriptors, or down to the reserve TConnectionBudget keeps, accepting pauses on a
//   timer: no spinning, and the peers wait in the backlog.
// - No time-out for reading, but a memory budget: the bytes of all incomplete requests stay
//   within TRequestBudget's total, the peer whose request began first closed past it. A peer
//   that sent nothing is not counted.
// - Stop closes every connection and waits up to 5 s for the request being handled; one that
//   outlasts it keeps the run alive, and the listener does not start again.
#include "server/Listener.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "base/Clock.h"
#include "net/Outbox.h"
#include "server/LaneJob.h"
#include "server/PeerLoop.h"
#include "server/RequestJournal.h"
#include "server/RequestLane.h"

namespace {

constexpr std::chrono::milliseconds StopWait{5000};
constexpr std::chrono::milliseconds ReliefDelay{20};

} // namespace

class TListener::Impl {
public:
    Impl(TMessageHandlerFactory factory, std::mutex& requestLock, TAnswerGate gate,
         std::shared_ptr<TPeerAccess> access, std::shared_ptr<TLog> log, std::shared_ptr<TRequestJournal> journal,
         size_t requestBytes)
        : Factory_(std::move(factory)), RequestLock_(requestLock), Gate_(std::move(gate)),
          Access_(std::move(access)), Log_(std::move(log)), Journal_(std::move(journal)), RequestBytes_(requestBytes)
    {
    }

    void Start(int port, const std::string& address);
    bool Stop();
    void Carry(std::shared_ptr<TLaneJob> job);
    void Note(TRequestNote note, std::chrono::steady_clock::duration took)
    {
        if (Journal_)
            Journal_->Record({Clock::Now(), std::move(note), std::chrono::duration<double>(took).count()});
    }
    bool Active() const
    {
        std::lock_guard lock(RunMutex_);
        return Run_ != nullptr;
    }
    uint16_t Port() const { return Port_; }

private:
    /// One run, from Start to Stop. Its threads keep it alive: a request that outlasts a stop
    /// still has what it uses.
    struct TRun {
        TRun(int port, const std::string& address, Impl& owner);
        static void Serve(const std::shared_ptr<TRun>& run);
        static void Relieve(const std::shared_ptr<TRun>& run);
        void Ended();

        const std::shared_ptr<TOutbox> Outbox;
        TPeerLoop Network;
        TRequestLane Lane;
        const TPeerLoop::TComplete Queue = [this](TQueuedRequest request) { Lane.Add(std::move(request)); };
        std::array<std::thread, 2> Threads;
        std::mutex Mutex;
        std::condition_variable Wake;
        bool Stopping = false;
        size_t Running = 0;
    };

    const TMessageHandlerFactory Factory_;
    std::mutex& RequestLock_;
    const TAnswerGate Gate_;
    const std::shared_ptr<TPeerAccess> Access_;
    const std::shared_ptr<TLog> Log_;
    const std::shared_ptr<TRequestJournal> Journal_;
    const size_t RequestBytes_;

    /// Guards Run_ against a Carry or an Active from another thread.
    mutable std::mutex RunMutex_;
    /// Set while active.
    std::shared_ptr<TRun> Run_;
    /// A stop ended with a request still being handled.
    bool Stuck_ = false;
    uint16_t Port_ = 0;
};

TListener::Impl::TRun::TRun(int port, const std::string& address, Impl& owner)
    : Outbox(std::make_shared<TOutbox>(owner.Log_)),
      Network(port, address, owner.Access_, owner.Log_, owner.RequestBytes_),
      Lane(owner.Factory_, owner.RequestLock_, owner.Gate_, Outbox, [this] { return Network.PeersWaiting(); },
           owner.Journal_)
{
}

void TListener::Impl::TRun::Serve(const std::shared_ptr<TRun>& run)
{
    while (run->Network.Serve(run->Queue))
        run->Lane.HandleQueued();
    run->Ended();
}

void TListener::Impl::TRun::Relieve(const std::shared_ptr<TRun>& run)
{
    for (;;) {
        {
            std::unique_lock lock(run->Mutex);
            if (run->Wake.wait_for(lock, ReliefDelay, [&run] { return run->Stopping; }))
                break;
        }
        // What it completes is handled by whichever thread finds the lane free first.
        while (run->Lane.BusyLongerThan(ReliefDelay) && run->Network.Serve(run->Queue, ReliefDelay.count()))
            run->Lane.HandleQueued();
    }
    run->Ended();
}

void TListener::Impl::TRun::Ended()
{
    {
        std::lock_guard lock(Mutex);
        --Running;
    }
    Wake.notify_all();
}

void TListener::Impl::Start(int port, const std::string& address)
{
    if (Active())
        throw std::runtime_error("监听已在运行。");
    if (Stuck_)
        throw std::runtime_error("监听无法再次启动：上次运行的一个请求仍在处理中。");
    auto run = std::make_shared<TRun>(port, address, *this);
    Port_ = run->Network.Port();
    run->Running = run->Threads.size();
    run->Threads[0] = std::thread([run] { TRun::Serve(run); });
    run->Threads[1] = std::thread([run] { TRun::Relieve(run); });
    std::lock_guard lock(RunMutex_);
    Run_ = std::move(run);
}

bool TListener::Impl::Stop()
{
    std::shared_ptr<TRun> run;
    {
        std::lock_guard lock(RunMutex_);
        run = std::move(Run_);
    }
    if (!run)
        return true;
    run->Lane.Close();
    run->Network.Stop();
    std::unique_lock lock(run->Mutex);
    run->Stopping = true;
    run->Wake.notify_all();
    const bool ended = run->Wake.wait_for(lock, StopWait, [&run] { return run->Running == 0; });
    lock.unlock();
    for (std::thread& thread : run->Threads) {
        if (ended)
            thread.join();
        else
            thread.detach(); // a request that hangs in the device cannot be interrupted
    }
    // What an answer still on its way (a stuck request's, or one waiting to be durable) cannot
    // send at once is dropped from now on: every connection closes.
    run->Outbox->Stop();
    Stuck_ = !ended;
    return ended;
}

void TListener::Impl::Carry(std::shared_ptr<TLaneJob> job)
{
    std::shared_ptr<TRun> run;
    {
        std::lock_guard lock(RunMutex_);
        run = Run_;
    }
    if (!run) {
        job->Drop();
        return;
    }
    // Handled on the listener's own threads, which a stop waits for: the caller only waits for
    // its answer.
    run->Lane.Add({nullptr, {}, std::move(job)});
    run->Network.Wake();
}

TListener::TListener(TMessageHandlerFactory factory, std::mutex& requestLock, TAnswerGate gate,
                     std::shared_ptr<TPeerAccess> access, std::shared_ptr<TLog> log,
                     std::shared_ptr<TRequestJournal> journal, size_t requestBytes)
    : Impl_(std::make_shared<Impl>(std::move(factory), requestLock, std::move(gate), std::move(access),
                                   std::move(log), std::move(journal), requestBytes))
{
}

TListener::~TListener()
{
    Impl_->Stop();
}

void TListener::Start(int port, const std::string& address)
{
    Impl_->Start(port, address);
}

bool TListener::Stop()
{
    return Impl_->Stop();
}

void TListener::Carry(std::shared_ptr<TLaneJob> job)
{
    Impl_->Carry(std::move(job));
}

void TListener::Note(TRequestNote note, std::chrono::steady_clock::duration took)
{
    Impl_->Note(std::move(note), took);
}

bool TListener::Active() const
{
    return Impl_->Active();
}

uint16_t TListener::Port() const
{
    return Impl_->Port();
}
