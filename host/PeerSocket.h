#pragma once

#include <string_view>

#include "base/Descriptor.h"
#include "host/Connection.h"

/// An accepted connection's descriptor, owned: answered through and closed when its request is done.
/// The descriptor is non-blocking from accept to close, so a full send buffer is waited out here.
class TPeerSocket : public TConnection {
public:
    /// Closed at once when destroyed, without reading what is left.
    explicit TPeerSocket(int fd) : Fd_(fd) {}

    int Fd() const { return Fd_.Fd(); }
    void Write(std::string_view bytes) override;
    /// Reads away what the peer sent after its request, then closes: a close with unread bytes
    /// would turn into a reset that could destroy the response on its way.
    void CloseGracefully();

private:
    TDescriptor Fd_;
};
