#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/Connection.h"
#include "net/Socket.h"

class TConnectionBudget;

/// An accepted connection's socket, owned: answered through and closed when its request is done,
/// and counted in its listener's budget while open. The socket is non-blocking from accept to
/// close, and no write waits for the peer: what the send buffer does not take at once is
/// kept, for the network side to send as the peer reads.
class TPeerSocket : public TConnection {
public:
    /// Counted in `budget` (if any) until closed.
    explicit TPeerSocket(TSocket socket, std::shared_ptr<TConnectionBudget> budget = nullptr);
    /// Closed at once, without reading what is left.
    ~TPeerSocket() override;
    TPeerSocket(const TPeerSocket&) = delete;
    TPeerSocket& operator=(const TPeerSocket&) = delete;

    TSocketHandle Handle() const { return Socket_.Handle(); }
    /// Sends what the socket's buffer takes now and keeps the rest; while bytes are kept, all of a
    /// later write is kept behind them.
    void Write(std::string_view bytes) override;
    /// The bytes written but not sent yet.
    size_t KeptBytes() const;
    /// Sends more of the kept bytes: true once none is left. Throws std::system_error when the
    /// peer has gone.
    bool SendKept();
    /// Reads away what the peer sent after its request, then closes: a close with unread bytes
    /// would turn into a reset that could destroy the response on its way.
    void CloseGracefully();
    /// Closes with a reset: what was not sent is dropped at once, and the peer learns that nothing
    /// more comes.
    void Reset();

private:
    /// Sends from the front of `bytes` until the send buffer is full; `bytes` keeps what is left.
    void SendWhatFits(std::string_view& bytes);
    void Close();

    /// What was written but not sent yet: the bytes from `From` on.
    struct TKept {
        std::string Bytes;
        size_t From = 0;
    };

    TSocket Socket_;
    const std::shared_ptr<TConnectionBudget> Budget_;
    /// Only while bytes are kept: an idle connection costs the pointer alone.
    std::unique_ptr<TKept> Kept_;
};
