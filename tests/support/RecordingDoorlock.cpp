/*
 * Stands in for a door-lock device: operations go through Note, which records the call, checks the
 * lock and gives the answer set in Succeeds. A test sets the public fields first, runs the code
 * under test, then reads Calls and Issues.
 */
#include "support/RecordingDoorlock.h"

#include <future>

bool LockHeld(std::mutex& lock)
{
    // Asked from a thread of its own: try_lock by the owner itself is undefined.
    return std::async(std::launch::async, [&lock] {
               // A successful try takes the lock for a moment, so it has to be given back.
               const bool free = lock.try_lock();
               if (free)
                   lock.unlock();
               return !free;
           }).get();
}

bool RecordingDoorlock::Note(const std::string& operation)
{
    // With no Lock set, a call counts as locked and gets no suffix.
    const bool locked = Lock == nullptr || LockHeld(*Lock);
    Calls.push_back(locked ? operation : operation + " without the lock");
    return Succeeds;
}

void RecordingDoorlock::ShowOptionDialog()
{
    if (OptionDialog)
        OptionDialog();
}

bool RecordingDoorlock::OpenPort()
{
    Opened = Note("OpenPort");
    return Opened;
}

bool RecordingDoorlock::IsOpen() const
{
    return Opened;
}

void RecordingDoorlock::Beep()
{
    Note("Beep");
}

bool RecordingDoorlock::ClosePort()
{
    // Closed even when the answer is a failure.
    Opened = false;
    return Note("ClosePort");
}

bool RecordingDoorlock::IssueCard(const std::string& registerId, const std::string& buildingCode,
                                  const std::string& floorCode, const std::string& roomCode,
                                  const std::string& guestName, TDateTime startTime, TDateTime endTime,
                                  bool isCopy, int64_t& cardNo)
{
    Issues.push_back({registerId, buildingCode, floorCode, roomCode, guestName, startTime, endTime, isCopy});
    // Runs after the issue is in Issues but before "IssueCard" is in Calls.
    if (DuringIssue)
        DuringIssue();
    if (!Note("IssueCard"))
        return false;
    // A failed issue leaves the caller's number untouched.
    cardNo = CardNo;
    return true;
}

bool RecordingDoorlock::ReadCard(int64_t& cardNo)
{
    if (!Note("ReadCard"))
        return false;
    cardNo = CardNo;
    return true;
}

bool RecordingDoorlock::EraseCard()
{
    return Note("EraseCard");
}
