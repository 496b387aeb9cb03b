#include "net/PeerSocket.h"

#include <system_error>

#include "net/ConnectionBudget.h"
#include "net/SocketOptions.h"

TPeerSocket::TPeerSocket(TSocket socket, std::shared_ptr<TConnectionBudget> budget)
    : Socket_(std::move(socket)), Budget_(std::move(budget))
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
        SendWhatFits(bytes);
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
    SendWhatFits(rest);
    Kept_->From += before - rest.size();
    if (!rest.empty())
        return false;
    Kept_.reset(); // an answer may be megabytes
    return true;
}

void TPeerSocket::SendWhatFits(std::string_view& bytes)
{
    while (!bytes.empty()) {
        const TIoResult sent = SendSome(Handle(), bytes);
        if (sent.State == TIoResult::TState::NotNow)
            return;
        if (sent.State != TIoResult::TState::Moved)
            throw std::system_error(sent.Error, std::system_category(), "send");
        bytes.remove_prefix(sent.Bytes);
    }
}

void TPeerSocket::CloseGracefully()
{
    char discard[1024];
    for (int i = 0; i < 64; ++i)
        if (ReceiveSome(Handle(), discard).State != TIoResult::TState::Moved)
            break;
    Close();
}

void TPeerSocket::Reset()
{
    ResetOnClose(Handle());
    Close();
}

void TPeerSocket::Close()
{
    if (!Socket_.Valid())
        return;
    Socket_.Close();
    if (Budget_)
        Budget_->Closed();
}
