#include "net/PeerSocket.h"

#include <cerrno>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include "net/ConnectionBudget.h"

TPeerSocket::TPeerSocket(int fd, std::shared_ptr<TConnectionBudget> budget) : Fd_(fd), Budget_(std::move(budget))
{
    if (Budget_)
        Budget_->Opened();
}

TPeerSocket::~TPeerSocket()
{
    Close();
}

void TPeerSocket::Write(std::string_view bytes)
{
    if (!Kept_) {
        SendSome(bytes);
        if (bytes.empty())
            return;
        Kept_ = std::make_unique<TKept>();
    }
    Kept_->Bytes.append(bytes);
}

size_t TPeerSocket::KeptBytes() const
{
    return Kept_ ? Kept_->Bytes.size() - Kept_->From : 0;
}

bool TPeerSocket::SendKept()
{
    if (!Kept_)
        return true;
    std::string_view rest = std::string_view(Kept_->Bytes).substr(Kept_->From);
    const size_t before = rest.size();
    SendSome(rest);
    Kept_->From += before - rest.size();
    if (!rest.empty())
        return false;
    Kept_.reset(); // an answer may be megabytes
    return true;
}

void TPeerSocket::SendSome(std::string_view& bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0)
            bytes.remove_prefix(static_cast<size_t>(sent));
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        else if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "send");
    }
}

void TPeerSocket::CloseGracefully()
{
    char discard[1024];
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::recv(Fd(), discard, sizeof discard, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    Close();
}

void TPeerSocket::Reset()
{
    const linger abort{1, 0};
    ::setsockopt(Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}

void TPeerSocket::Close()
{
    if (Fd() < 0)
        return;
    ::close(Fd_.Release());
    if (Budget_)
        Budget_->Closed();
}
