// The folder's stop as `lockgate --stop` and a running lockgate use it, each end on a thread of its
// own (a lockgate holds its folder for as long as the thread that claimed it lives).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <future>
#include <string>
#include <thread>

#include "app/FolderStopWindows.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

/// A lockgate's hold on a folder: claims it on a thread, serves until asked to stop, takes
/// `stopMs` over the stop, then ends.
class Holder {
public:
    Holder(const std::string& dir, int stopMs = 0)
        : Thread_([this, dir, stopMs] {
              const HANDLE stop = FolderStop::Claim(dir, Why_);
              Claimed_.set_value(stop != nullptr);
              if (stop == nullptr)
                  return;
              WaitForSingleObject(stop, 10000); // a stop that never comes fails the test, not the run
              Sleep(static_cast<DWORD>(stopMs));
              Ended_ = true;
          })
    {
        Claimed = Claimed_.get_future().get();
    }
    ~Holder() { Thread_.join(); }

    bool Claimed = false;
    bool Ended() const { return Ended_; }
    const std::string& Why() const { return Why_; }

private:
    std::promise<bool> Claimed_;
    std::atomic<bool> Ended_{false};
    std::string Why_;
    std::thread Thread_;
};

std::string WrittenOtherwise(std::string dir)
{
    std::replace(dir.begin(), dir.end(), '/', '\\');
    std::transform(dir.begin(), dir.end(), dir.begin(), [](unsigned char c) { return std::toupper(c); });
    return dir;
}

int Ask(const std::string& dir, std::string& message)
{
    message.clear();
    return FolderStop::Ask(dir, message);
}

TEST(FolderStop, AStopReachesTheHolderOfThatFolderAloneAndReturnsOnceItHasEnded)
{
    TempDir stopped, other;
    Holder first(stopped.Path(), 300);
    Holder second(other.Path());
    ASSERT_TRUE(first.Claimed) << first.Why();
    ASSERT_TRUE(second.Claimed) << second.Why();

    std::string message;
    EXPECT_EQ(Ask(WrittenOtherwise(stopped.Path()), message), 0) << message;
    EXPECT_TRUE(first.Ended());
    EXPECT_FALSE(second.Ended());
    EXPECT_EQ(Ask(other.Path(), message), 0) << message;
}

TEST(FolderStop, NoHolderIsStatusOneBeforeAndAfterOne)
{
    TempDir dir;
    std::string message;
    EXPECT_EQ(Ask(dir.Path(), message), 1);
    EXPECT_NE(message.find("上没有运行的 lockgate"), std::string::npos) << message;
    {
        Holder holder(dir.Path());
        ASSERT_TRUE(holder.Claimed) << holder.Why();
        EXPECT_EQ(Ask(dir.Path(), message), 0) << message;
    }
    // The names outlive the holder in this process; a stop still finds nobody serving.
    EXPECT_EQ(Ask(dir.Path(), message), 1);
    EXPECT_NE(message.find("上没有运行的 lockgate"), std::string::npos) << message;
}

TEST(FolderStop, ASecondClaimOnAHeldFolderIsRefusedWithWhy)
{
    TempDir dir;
    Holder holder(dir.Path());
    ASSERT_TRUE(holder.Claimed) << holder.Why();
    {
        Holder second(WrittenOtherwise(dir.Path()));
        EXPECT_FALSE(second.Claimed);
        EXPECT_NE(second.Why().find("上已经有一个 lockgate 在运行"), std::string::npos) << second.Why();
    }
    std::string message;
    EXPECT_EQ(Ask(dir.Path(), message), 0) << message;
}

} // namespace
