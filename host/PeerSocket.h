#pragma once

#include <string_view>

#include "host/Connection.h"

/// An accepted connection's descriptor, owned: written to by the worker and closed when done.
/// The descriptor is non-blocking from accept to close, so a full send buffer is waited out here.
class TPeerSocket : public TConnection {
public:
    explicit TPeerSocket(int fd) : Fd_(fd) {}
    /// Closes at once, without reading what is left.
    ~TPeerSocket() override;
    TPeerSocket(const TPeerSocket&) = delete;
    TPeerSocket& operator=(const TPeerSocket&) = delete;

    int Fd() const { return Fd_; }
    void Write(std::string_view bytes) override;
    /// Reads away what the peer sent after its request, then closes: a close with unread bytes
    /// would turn into a reset that could destroy the response on its way.
    void CloseGracefully();

private:
    int Fd_;
};
