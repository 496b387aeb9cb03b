#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "net/Poller.h"
#include "net/Socket.h"

using SSL_CTX = struct ssl_ctx_st;

/// A browser's connection as bytes: plain TCP, or TLS over it. Every call returns at once (the
/// socket is non-blocking); a NotNow says to wait for Waits().
class THttpTransport {
public:
    /// Plain TCP over `socket`; with `tls`, TLS as its server.
    static std::unique_ptr<THttpTransport> Make(TSocket socket, SSL_CTX* tls);
    virtual ~THttpTransport() = default;
    THttpTransport(const THttpTransport&) = delete;
    THttpTransport& operator=(const THttpTransport&) = delete;

    /// Moves the TLS handshake on: Moved once it is done (plain: at once), NotNow or Failed.
    virtual TIoResult Handshake() = 0;
    virtual TIoResult Receive(std::span<char> into) = 0;
    virtual TIoResult Send(std::string_view bytes) = 0;
    /// What the last NotNow waits for.
    virtual TPollFor Waits() const = 0;

    TSocketHandle Handle() const { return Socket_.Handle(); }

protected:
    explicit THttpTransport(TSocket socket) : Socket_(std::move(socket)) {}

    TSocket Socket_;
};
