#pragma once

#include <memory>
#include <string_view>

#include "base/Descriptor.h"
#include "host/Connection.h"

class TConnectionBudget;

/// An accepted connection's descriptor, owned: answered through and closed when its request is
/// done, and counted in its listener's budget while open. The descriptor is non-blocking from
/// accept to close, so a full send buffer is waited out here.
class TPeerSocket : public TConnection {
public:
    /// Counted in `budget` (if any) until closed.
    explicit TPeerSocket(int fd, std::shared_ptr<TConnectionBudget> budget = nullptr);
    /// Closed at once, without reading what is left.
    ~TPeerSocket() override;
    TPeerSocket(const TPeerSocket&) = delete;
    TPeerSocket& operator=(const TPeerSocket&) = delete;

    int Fd() const { return Fd_.Fd(); }
    void Write(std::string_view bytes) override;
    /// Reads away what the peer sent after its request, then closes: a close with unread bytes
    /// would turn into a reset that could destroy the response on its way.
    void CloseGracefully();

private:
    void Close();

    TDescriptor Fd_;
    const std::shared_ptr<TConnectionBudget> Budget_;
};
