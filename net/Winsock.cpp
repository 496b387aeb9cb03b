// Winsock's start and the sockets the Windows halves make.
#include "net/Winsock.h"

#include <mutex>
#include <unordered_map>
#include <vector>
#include <winsock2.h>

namespace Winsock {

namespace {

/// The watchers of each watched socket.
struct TWatched {
    std::mutex Mutex;
    std::unordered_map<TSocketHandle, std::vector<std::weak_ptr<TSocketWatcher>>> Sockets;
};

TWatched& Watched()
{
    static TWatched watched;
    return watched;
}

} // namespace

int Start()
{
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return started;
}

TSocket Open(int family, int type, int protocol)
{
    if (const int error = Start()) {
        ::WSASetLastError(error);
        return TSocket();
    }
    TSocket socket(::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (socket.Valid()) {
        if (const int error = MakeNonBlocking(socket.Handle())) {
            socket.Close();
            ::WSASetLastError(error);
        }
    }
    return socket;
}

int Prepare(TSocketHandle socket)
{
    if (!::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0))
        return static_cast<int>(::GetLastError());
    return MakeNonBlocking(socket);
}

void Watch(TSocketHandle socket, std::weak_ptr<TSocketWatcher> watcher)
{
    TWatched& watched = Watched();
    std::lock_guard lock(watched.Mutex);
    watched.Sockets[socket].push_back(std::move(watcher));
}

void Closing(TSocketHandle socket)
{
    std::vector<std::weak_ptr<TSocketWatcher>> watchers;
    {
        TWatched& watched = Watched();
        std::lock_guard lock(watched.Mutex);
        const auto found = watched.Sockets.find(socket);
        if (found == watched.Sockets.end())
            return;
        watchers = std::move(found->second);
        watched.Sockets.erase(found);
    }
    // Outside the lock: a watcher takes its own.
    for (const std::weak_ptr<TSocketWatcher>& watcher : watchers)
        if (const std::shared_ptr<TSocketWatcher> alive = watcher.lock())
            alive->Closing(socket);
}

} // namespace Winsock
