/*
 * Repeats the file work of a card read, so that its cost can be measured without the rest of a
 * server. The constructor logs one entry and reads the state file, which shows up an unusable path
 * before the first request. Do then writes its entries through Log, with one ReadState in between,
 * and any failure leaves as std::runtime_error.
 */
#include "tools/lockctl/MandatedWork.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::string LocalTime(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    // The formats used here give 8 and 20 characters; strftime returns 0 for a text that does not
    // fit, which would give an empty string.
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

} // namespace

TMandatedWork::TMandatedWork(const std::string& logDir, std::string stateFile)
    : LogFile_(logDir + "/" + LocalTime("%Y%m%d") + ".LOG"), StateFile_(std::move(stateFile))
{
    Log("reference server started");
    ReadState();
    if (State_.empty())
        throw std::runtime_error("the state file " + StateFile_ + " is empty");
}

void TMandatedWork::Do(std::string_view request)
{
    // The entries of a ReadCard that found card 1, as long as lockgate's.
    Log(std::string("收到消息: \r\n").append(request));
    Log("执行操作->");
    Log("读卡成功,卡号为:00000001,1");
    ReadState();
    Log("读卡成功，卡号为：1");
    Log("完成一次操作");
}

void TMandatedWork::Log(std::string_view message) const
{
    std::string line = LocalTime("%Y-%m-%d %H:%M:%S ");
    line.append(message).append("\r\n");
    const int fd = ::open(LogFile_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open the log " + LogFile_ + ": " + std::strerror(errno));
    // Closing the descriptor releases the lock. A short write counts as a failure too.
    const bool written = ::flock(fd, LOCK_EX) == 0
                         && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!written)
        throw std::runtime_error("cannot write the log " + LogFile_ + ": " + std::strerror(error));
}

void TMandatedWork::ReadState()
{
    const int fd = ::open(StateFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open the state file " + StateFile_ + ": " + std::strerror(errno));
    char buffer[4096];
    // A single read, so at most the first 4096 bytes are kept.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    const int error = errno;
    ::close(fd);
    if (n < 0)
        throw std::runtime_error("cannot read the state file " + StateFile_ + ": " + std::strerror(error));
    State_.assign(buffer, static_cast<size_t>(n));
}
