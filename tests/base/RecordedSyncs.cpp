#include "RecordedSyncs.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <dlfcn.h>

namespace {

std::mutex Lock;
RecordedSyncs::Hook Current;

// True when the hook wants the sync of `fd` to fail.
bool Fails(int fd)
{
    const std::lock_guard lock(Lock);
    if (!Current)
        return false;
    std::error_code error;
    const auto synced = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return Current(synced.string());
}

template <typename Call>
Call* SystemCall(const char* name)
{
    return reinterpret_cast<Call*>(::dlsym(RTLD_NEXT, name));
}

int Sync(int fd, const char* name)
{
    if (Fails(fd)) {
        errno = EIO;
        return -1;
    }
    return SystemCall<int(int)>(name)(fd);
}

} // namespace

RecordedSyncs::RecordedSyncs(Hook hook)
{
    const std::lock_guard lock(Lock);
    Current = std::move(hook);
}

RecordedSyncs::~RecordedSyncs()
{
    const std::lock_guard lock(Lock);
    Current = nullptr;
}

extern "C" int fsync(int fd)
{
    return Sync(fd, "fsync");
}

extern "C" int fdatasync(int fd)
{
    return Sync(fd, "fdatasync");
}
