/*
 * Keeps one owner per file descriptor, with -1 meaning none, so that moving a TSocket never leads
 * to a second close.
 */
#include "tools/lockctl/Socket.h"

#include <sys/resource.h>
#include <unistd.h>

TSocket::~TSocket()
{
    Close();
}

TSocket::TSocket(TSocket&& other) noexcept : Fd_(other.Fd_)
{
    other.Fd_ = -1;
}

TSocket& TSocket::operator=(TSocket&& other) noexcept
{
    // Without this test, assigning an object to itself would close its own descriptor.
    if (this != &other) {
        Close();
        Fd_ = other.Fd_;
        other.Fd_ = -1;
    }
    return *this;
}

void TSocket::Close()
{
    if (Fd_ >= 0)
        ::close(Fd_);
    Fd_ = -1;
}

long long RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // -1 stands for no limit as well as for a limit that could not be read.
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long long>(limit.rlim_cur);
}
