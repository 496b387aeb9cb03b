#include "StateSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StateFile.h"

namespace hotellock {
namespace {

std::string parentDir(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Only the last folder level is created: cheap, and never builds a stray tree
// from a mistyped path.
int openCreatingParent(const std::string& path, int flags)
{
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0 && errno == ENOENT && ::mkdir(parentDir(path).c_str(), 0777) == 0)
        fd = ::open(path.c_str(), flags, 0666);
    return fd;
}

bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string programDir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    return parentDir(std::string(buf, static_cast<size_t>(n)));
}

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool readSmallFile(const std::string& path, std::string& out)
{
    // O_NONBLOCK so a FIFO put at the path cannot hang the caller (it reads as empty).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One read, one byte more than a state file may hold: polled thousands of times a second, so
    // no separate size query. Writers replace the file rather than change it, so one read sees
    // one version of it.
    thread_local char buffer[kMaxStateSize + 1];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    const bool ok = n >= 0 && static_cast<size_t>(n) <= kMaxStateSize;
    out.assign(buffer, ok ? static_cast<size_t>(n) : 0);
    return ok;
}

bool replaceFile(const std::string& path, const std::string& text)
{
    static std::atomic<unsigned> counter{0};
    const std::string tmp =
        path + "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
    const int fd = openCreatingParent(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

StateLock::StateLock(const std::string& statePath)
{
    // Without a lock (read-only folder) the write that follows fails anyway.
    const int fd = openCreatingParent(statePath + ".lock", O_RDWR | O_CREAT | O_CLOEXEC);
    if (fd >= 0) {
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    handle_ = fd;
}

StateLock::~StateLock()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_)); // releases the flock
}

} // namespace hotellock
