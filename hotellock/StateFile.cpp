#include "StateFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hotellock {
namespace {

// A real state file is a few hundred bytes; anything this big is not ours.
constexpr off_t kMaxStateSize = 64 * 1024;

std::string exeDir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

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
    const bool ok = n >= 0 && n <= kMaxStateSize;
    out.assign(buffer, ok ? static_cast<size_t>(n) : 0);
    return ok;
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

std::string stateFilePath()
{
    const char* env = std::getenv("HOTELLOCK_SIM_FILE");
    if (env != nullptr && *env != '\0')
        return env;
    static const std::string beside = exeDir() + "/Db/EncoderSim.ini";
    return beside;
}

StateLock::StateLock(const std::string& statePath)
{
    // Without a lock (read-only folder) the write that follows fails anyway.
    fd_ = openCreatingParent(statePath + ".lock", O_RDWR | O_CREAT | O_CLOEXEC);
    if (fd_ >= 0) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

StateLock::~StateLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the flock
}

StateFile::StateFile(std::string path) : path_(std::move(path))
{
    ini_.SetSpaces(false);
    std::string text;
    if (readSmallFile(path_, text) && !text.empty() && ini_.LoadData(text.data(), text.size()) < 0)
        ini_.Reset();
}

const char* StateFile::get(const char* section, const char* key) const
{
    return ini_.GetValue(section, key, nullptr);
}

void StateFile::set(const char* section, const char* key, const std::string& value)
{
    const char* old = get(section, key);
    if (old != nullptr && value == old)
        return;
    ini_.SetValue(section, key, value.c_str());
    changed_ = true;
}

bool StateFile::save()
{
    if (!changed_)
        return true;
    std::string text;
    if (ini_.Save(text) < 0)
        return false;

    static std::atomic<unsigned> counter{0};
    const std::string tmp = path_ + "." + std::to_string(::getpid()) + "." +
                            std::to_string(counter.fetch_add(1)) + ".tmp";
    const int fd = openCreatingParent(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tmp.c_str(), path_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    changed_ = false;
    return true;
}

} // namespace hotellock
