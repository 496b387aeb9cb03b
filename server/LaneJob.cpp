#include "server/LaneJob.h"

namespace {

/// How often a wait with something to do meanwhile does it.
constexpr std::chrono::milliseconds MeanwhileEvery{10};

} // namespace

/// Hands what the work gave to the job's caller when run. The gate lets it go unrun when what the
/// work wrote cannot be made durable: the caller then wakes without the answer, never waiting for
/// it in vain.
class TLaneJob::THandOver {
public:
    THandOver(std::shared_ptr<TLaneJob> job, std::string answer, std::exception_ptr failure)
        : Job_(std::move(job)), Answer_(std::move(answer)), Failure_(std::move(failure))
    {
    }
    ~THandOver()
    {
        if (Job_)
            Job_->End(std::nullopt, Failure_);
    }
    THandOver(const THandOver&) = delete;
    THandOver& operator=(const THandOver&) = delete;

    void Give()
    {
        Job_->End(std::move(Answer_), Failure_);
        Job_.reset();
    }

private:
    std::shared_ptr<TLaneJob> Job_;
    std::string Answer_;
    std::exception_ptr Failure_;
};

TLaneJob::TLaneJob(TWork work, std::string peer) : Work_(std::move(work))
{
    Note_.Peer = std::move(peer);
}

std::function<void()> TLaneJob::Run()
{
    {
        std::lock_guard lock(Mutex_);
        if (Abandoned_) {
            // Its caller was told otherwise already: no card is touched for it.
            Stage_ = TStage::Ended;
            return [] {};
        }
        Stage_ = TStage::Begun;
    }
    std::string answer;
    std::exception_ptr failure;
    try {
        answer = Work_(Note_);
    } catch (...) {
        failure = std::current_exception(); // thrown again on the caller's thread
    }
    auto handOver = std::make_shared<THandOver>(shared_from_this(), std::move(answer), std::move(failure));
    return [handOver] { handOver->Give(); };
}

void TLaneJob::Drop()
{
    {
        std::lock_guard lock(Mutex_);
        Dropped_ = true;
    }
    Changed_.notify_all();
}

std::optional<std::string> TLaneJob::Wait(std::stop_token stop, std::optional<std::chrono::milliseconds> limit,
                                          const std::function<void()>& meanwhile)
{
    using Clock = std::chrono::steady_clock;
    // Given up the moment the stop is asked, not when this thread wakes: a lane that frees in
    // between must not begin the job. Made before the lock, as it runs at once when already asked.
    const std::stop_callback giveUp(stop, [this] {
        std::lock_guard lock(Mutex_);
        if (Stage_ == TStage::Queued)
            Abandoned_ = true;
    });
    std::unique_lock lock(Mutex_);
    const auto over = [this] { return Dropped_ || Stage_ == TStage::Ended; };
    const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
    bool ended = false;
    if (!meanwhile) {
        ended = limit ? Changed_.wait_for(lock, stop, *limit, over) : Changed_.wait(lock, stop, over);
    } else {
        for (;;) {
            const Clock::time_point now = Clock::now();
            ended = Changed_.wait_until(lock, stop, deadline - now > MeanwhileEvery ? now + MeanwhileEvery : deadline,
                                        over);
            if (ended || stop.stop_requested() || Clock::now() >= deadline)
                break;
            // Unlocked: what it does may end this wait (a stop) or carry another job.
            lock.unlock();
            meanwhile();
            lock.lock();
        }
    }
    if (!ended) {
        // Begun, the work goes on and its answer is dropped; not begun, it never runs.
        Abandoned_ = true;
        return std::nullopt;
    }
    if (Failure_)
        std::rethrow_exception(Failure_);
    return Answer_;
}

bool TLaneJob::Dropped() const
{
    std::lock_guard lock(Mutex_);
    return Dropped_;
}

bool TLaneJob::Abandoned() const
{
    std::lock_guard lock(Mutex_);
    return Abandoned_;
}

void TLaneJob::End(std::optional<std::string> answer, std::exception_ptr failure)
{
    {
        std::lock_guard lock(Mutex_);
        Stage_ = TStage::Ended;
        Answer_ = std::move(answer);
        Failure_ = std::move(failure);
    }
    Changed_.notify_all();
}
