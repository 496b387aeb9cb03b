// Loaded with LD_PRELOAD into a lockgate under test: the syncs of files whose names end in "-wal"
// fail with EIO (FAULTY_SYNC=fail) or never return (FAULTY_SYNC=stall), after the first N of them
// (FAULTY_SYNC=fail:N, stall:N); every other sync is the system's. A disk that breaks, or hangs,
// under the write-ahead log.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

bool IsWriteAheadLog(int fd)
{
    char target[4096];
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return length >= 4 && std::memcmp(target + length - 4, "-wal", 4) == 0;
}

// True when the sync is to fail (errno set); never returns when it is to stall.
bool Faulty(int fd)
{
    static std::atomic<int> logSyncs{0};
    const char* mode = std::getenv("FAULTY_SYNC");
    if (mode == nullptr || !IsWriteAheadLog(fd))
        return false;
    const char* passing = std::strchr(mode, ':');
    if (passing != nullptr && ++logSyncs <= std::atoi(passing + 1))
        return false;
    if (std::strncmp(mode, "stall", 5) == 0)
        for (;;)
            ::pause();
    errno = EIO;
    return true;
}

template <typename Call>
Call* SystemCall(const char* name)
{
    return reinterpret_cast<Call*>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fdatasync(int fd)
{
    static auto* const system = SystemCall<int(int)>("fdatasync");
    return Faulty(fd) ? -1 : system(fd);
}

extern "C" int fsync(int fd)
{
    static auto* const system = SystemCall<int(int)>("fsync");
    return Faulty(fd) ? -1 : system(fd);
}
